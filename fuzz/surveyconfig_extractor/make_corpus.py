#!/usr/bin/python3
"""Writes the seed corpus: setup files made by surveyconfig/extractor/tests/data/make_setup_file.py,
and cuts of the survey file inside its blocks. Run from this folder: ./make_corpus.py
The files named by their SHA-1 are small inputs of a ten-minute libFuzzer run (merged with
-merge=1); "empty_header_record" and "observation_code_overflow" are inputs that found faults."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "surveyconfig", "extractor", "tests", "data"))
import make_setup_file as m  # noqa: E402

SEEDS = {case: m.setup_file(case) for case in
         ("survey", "old_computation", "cut_computation", "no_reference_point", "history")}
survey = SEEDS["survey"]
for cut in (3, 12, 4000, len(survey) // 2, len(survey) - 2000, len(survey) - 7):
    SEEDS["survey_cut_%d" % cut] = survey[:cut]

for name, data in SEEDS.items():
    with open(os.path.join("corpus", name), "wb") as f:
        f.write(data)
