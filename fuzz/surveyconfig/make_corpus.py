#!/usr/bin/python3
"""Writes the seed corpus: one selector byte (the reader) followed by a stored form made by the
independent encoder of surveyconfig/tests/data/surveyconfig_oracle.py, or by a JSON document of
a system. Run from this folder: ./make_corpus.py
The files named by their SHA-1 are the inputs a ten-minute libFuzzer run added, merged down with
-merge=1 to those that reach new code."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "surveyconfig", "tests", "data"))
import surveyconfig_oracle as o  # noqa: E402

r = o.records()
d = o.documents()
KINDS = {"mbe": 0, "mru": 1, "obs": 2, "pos": 3, "sbe": 4, "laser": 5, "pipe": 6}

SEEDS = {
    "node": (0, r["node_gps"]),
    "nodes": (1, r["nodes"]),
    "tpu_v1": (2, r["tpu_v1"]),
    "systems_boat": (3, r["systems_boat"]),
    "systems_unknown_type": (3, r["systems_unknown_type"]),
    "systems_huge_count": (3, r["systems_huge_count"]),
    "draft_v1": (4, r["draft_v1"]),
    "squat_v1_unsorted": (5, r["squat_v1_unsorted"]),
    "squat_negative_count": (5, r["squat_negative_count"]),
    "vehicle_boat": (6, r["vehicle_boat"]),
    "vehicle_v1": (6, r["vehicle_v1"]),
    "vehicle_cut": (6, r["vehicle_cut"]),
    "comp_full": (7, r["comp_full"]),
    "comp_v3": (7, r["comp_v3"]),
    "comp_count_too_large": (7, r["comp_count_too_large"]),
    "es_v4": (15, r["es_v4"]),
    "es_v1": (15, r["es_v1"]),
    "es_long_record": (15, r["es_long_record"]),
    "mbe_v2_one_head": (8, r["mbe_v2_one_head"]),
    "mru_v1_percent": (9, r["mru_v1_percent"]),
    "obs_v1_base_v1": (10, r["obs_v1_base_v1"]),
    "pos_v1": (11, r["pos_v1"]),
    "sbe": (12, r["sbe"]),
    "laser": (13, r["laser"]),
    "pipe": (14, r["pipe"]),
}
for name, kind in KINDS.items():
    SEEDS["json_" + name] = (16 + kind, json.dumps(d[name]).encode())
SEEDS["json_mru_no_sd"] = (17, b'{"pitch": {}, "node": {"id": 3}}')
SEEDS["json_obs_text_type"] = (18, b'{"obs-type": "88", "sd": [1]}')
SEEDS["json_pos_short_sd"] = (19, b'{"sd": [1, 2], "slot": 1e300}')

for name, (selector, body) in SEEDS.items():
    with open(os.path.join("corpus", name), "wb") as f:
        f.write(bytes([selector]) + body)
