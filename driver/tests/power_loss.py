"""Power losses at the driver's syncs, for every file it writes.

A survey is recorded with the file journal (tools/file_journal, preloaded into the driver) and
the power goes at drawn moments: at a sync of the survey (the journal keeps the state there) or
after the driver ended. What the loss leaves is drawn from data/file_journal.py's model (each file
as its last sync left it plus any subset of the pages written since, at either size; each name
change only once its folder was synced, of the others any first few of each folder), the project
folder is rebuilt so, and the host's next survey (the same script) is recorded into it. Then, file
by file, read by the independent readers (data/result_files.py, the simulator's --check-spd2,
recording/dtm/tests/data/point_files.py, grid5/tests/data/read_grid.py, events/tests/data/event_db.py,
Python's sqlite3 and XML parser):
  - everything reported stored before the loss is there after the next survey: with the driver
    ended with status 0, everything it wrote; before that, what a sync put on the disk, and a
    result or DTM file whose writer ended it (it is synced then);
  - every other loss (what the survey had written and the loss took, the leftovers of a recording
    the loss interrupted) is named in the next driver's log at the default level (errors: the
    host sets no other here);
  - the next survey keeps what the loss left (a file of an earlier recording moved aside as it
    is) and records its own survey whole (the simulator's checks).

Scenarios: an Spd2 recording with the survey grid, its surface configuration, events, result
files and the settings store ("spd2"), and the point formats (of each survey, one of the text
formats, one of FAU, WSV and SPD, and CAD projects).
The default run draws a seeded sample (VEXLO_POWER_LOSS_SEED, default 1; VEXLO_POWER_LOSS_COUNT
surveys of each part, default 1, each with the loss after the driver's end, one with nothing lost
(the control: a survey closed whole) and VEXLO_POWER_LOSS_SYNCS losses at drawn syncs, default 2);
VEXLO_LONG_TESTS=1 draws 12 surveys of 4 syncs each. VEXLO_POWER_LOSS_KINDS (comma-separated: survey
(the next survey's own status), spd2, res, storage, points, grid, surfaces, events, settings; default
all) limits which kinds' findings fail the test (the others are printed); VEXLO_POWER_LOSS_KEEP=1
keeps the surveys' folders.

Usage: power_loss.py SIMULATOR DRIVER JOURNAL_LIBRARY [unittest arguments]
"""
import collections
import contextlib
import io
import json
import os
import random
import re
import runpy
import shlex
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "data"))
sys.path.insert(0, os.path.join(ROOT, "testing"))
import file_journal  # noqa: E402
import result_files  # noqa: E402
from test_parts import part_of  # noqa: E402

POINT_FILES = os.path.join(ROOT, "recording", "dtm", "tests", "data", "point_files.py")
READ_GRID = os.path.join(ROOT, "grid5", "tests", "data", "read_grid.py")
EVENT_DB = os.path.join(ROOT, "events", "tests", "data", "event_db.py")

SIMULATOR = DRIVER = JOURNAL_LIBRARY = None

# The scenarios: the simulator's options (both surveys) and the syncs a survey makes about
# (losses are drawn among them).
SCENARIOS = {
    "spd2": (["--dtm-format", "14", "--events", "5"], 90),
    "text": (["--dtm-format", "1", "--events", "7"], 28),
    "latlon": (["--dtm-format", "9"], 25),
    "laser": (["--dtm-format", "11"], 25),
    "fau": (["--dtm-format", "6"], 25),
    "wsv": (["--dtm-format", "10"], 25),
    "spd": (["--dtm-format", "12"], 25),
    "cad": (["--dtm-format", "2"], 25),
}
# The point-file surveys of one draw: a text format, a binary one and the CAD projects.
POINT_SCENARIOS = [["text", "latlon", "laser"], ["fau", "wsv", "spd"], ["cad"]]
COMMON = ["--epochs", "40", "--rate", "0", "--seed", "3"]
KINDS = ["survey", "spd2", "res", "storage", "points", "grid", "surfaces", "events", "settings"]


def kinds_checked():
    text = os.environ.get("VEXLO_POWER_LOSS_KINDS", "")
    return set(k for k in text.split(",") if k) if text else set(KINDS)


def env_int(name, default):
    return int(os.environ.get(name, default))


def file_kind(rel):
    """The kind of a file of the project by its path (None: not checked, such as the logs)."""
    name = os.path.basename(rel)
    ext = os.path.splitext(name)[1].lower()
    if rel.startswith("settings/") and name == "user.sqlite":
        return "settings"
    if not rel.startswith("Project/"):
        return None
    if name == "Events.evdb":
        return "events"
    if name == "Survey.grd5":
        return "grid"
    if name == "Survey.xml":
        return "surfaces"
    if ext == ".spd2":
        return "spd2"
    if ext == ".res":
        return "res"
    if ext[1:] in result_files.RECORD_SIZES:
        return "storage"
    if ext in (".pts", ".fau", ".wsv", ".spd", ".pro"):
        return "points"
    return None


# ---- readers

def spd2_state(simulator, data, scratch):
    """(whole, counts text) of Spd2 bytes by the simulator's reader; whole None when it does not
    open."""
    path = os.path.join(scratch, "check.spd2")
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([simulator, "--check-spd2", path, "--quiet"], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=60)
    line = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ""
    if "cannot" in line or r.returncode not in (0, 1):
        return None, line
    return r.returncode == 0, line


def point_items(rel, data, scratch):
    """The points of a point file as its independent reader prints them (None: its layout is
    broken; the SPD and CAD formats have no such reader here, and are compared byte for byte)."""
    ext = os.path.splitext(rel)[1].lower()
    kind = {".pts": "text", ".fau": "fau", ".wsv": "wsv"}.get(ext)
    if kind is None:
        return data
    path = os.path.join(scratch, "points" + ext)
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([sys.executable, POINT_FILES, kind, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=60)
    return r.stdout if r.returncode == 0 else None


# What the walker names of bytes that hold no whole record (the directory's last record of a key
# lags behind its chain by design: it is written at a new key and at a settings command only).
EVENT_DAMAGE = ("broken chain", "does not read", "runs past", "stray record", "record of length 0")


def event_damage(data, scratch):
    """Whether the event database's walker finds damage in it (a broken chain, a record that does
    not read, bytes that hold no record): what a next driver can find and name."""
    path = os.path.join(scratch, "events.evdb")
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([sys.executable, EVENT_DB, "dump", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=60)
    return r.returncode != 0 or any(d in r.stdout for d in EVENT_DAMAGE)


def event_items(data, scratch):
    """The records of an event database that its walker reads on their chains, as text (None:
    not a database)."""
    path = os.path.join(scratch, "events.evdb")
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([sys.executable, EVENT_DB, "dump", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=60)
    if r.returncode != 0:
        return None
    found = set()
    for line in r.stdout.splitlines():
        # The fired events (the class and template records are the host's, written again by each
        # survey). A record's place in the file may change with a repair; its key, time and
        # payload not.
        if line.startswith("record ") and " type=333 " in line:
            found.add(re.sub(r" at=\d+", "", line))
    return found


def event_identity(line):
    """A fired event's key and time: the next survey fires the same ones (with texts of its own)."""
    m = re.match(r"record (\S+ \S+) type=333 .* time=(\S+)", line)
    return m.groups() if m else line


def grid_cells(data, scratch):
    """{(layer, discriminator, kind, column, row, cell): (count, sum, minimum, maximum)} of the
    level-0 cells that hold data, read by the format's independent reader; None when it cannot
    read the file."""
    path = os.path.join(scratch, "grid.grd5")
    with open(path, "wb") as f:
        f.write(data)
    argv = sys.argv
    try:
        sys.argv = [READ_GRID, path]
        with contextlib.redirect_stdout(io.StringIO()):
            g = runpy.run_path(READ_GRID)
        columns = g["configurations"]()
        area = g["area"]
        cells = {}
        for entry in g["entries"]:
            discriminator, column, row, layer, level, _, kind, rs, at = entry
            if level != 0:
                continue
            by_key = columns.get(kind, {})
            for k in range(16384):
                base = at + 28 + k * rs
                if not area[base + by_key[0][0]] & 1:
                    continue

                def value(key):
                    return struct_value(area, base, by_key.get(key))

                cells.setdefault((layer, discriminator, kind, column, row, k),
                                 (value(3), value(1), value(4), value(5)))
        return cells
    except Exception:  # noqa: BLE001 - a file the reader cannot take
        return None
    finally:
        sys.argv = argv


def struct_value(area, base, column):
    if column is None or column[1] is None:
        return None
    return struct.unpack_from(column[1], area, base + column[0])[0]


def surface_files(data):
    """The surface configuration's file list (each file's text), None when it does not parse."""
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError:
        return None
    files = root.find("files")
    return [] if files is None else [(f.text, sorted(f.attrib.items())) for f in files.findall("file")]


def settings_rows(folder):
    """{(key path, value name): data} of the settings store in `folder` (its database with its
    WAL, read from a copy); None when it does not read or fails its integrity check."""
    copy = tempfile.mkdtemp(prefix="settings-")
    try:
        for name in os.listdir(folder):
            if name.startswith("user.sqlite"):
                shutil.copy(os.path.join(folder, name), copy)
        db = sqlite3.connect(os.path.join(copy, "user.sqlite"))
        try:
            if db.execute("pragma integrity_check").fetchone()[0] != "ok":
                return None
            keys = {}
            for key_id, parent, name in db.execute("select id, parent, name from keys"):
                keys[key_id] = (parent, name)

            def path(key_id):
                parts = []
                while key_id in keys:
                    key_id, name = keys[key_id]
                    parts.append(name.lower())
                return "\\".join(reversed(parts))
            return {(path(k), n.lower()): bytes(d) for k, n, d in db.execute("select key, name, data from vals")}
        finally:
            db.close()
    except sqlite3.Error:
        return None
    finally:
        shutil.rmtree(copy, ignore_errors=True)


def merged(a, b):
    """Two cells' soundings together (either may be None)."""
    if a is None:
        return b
    if b is None:
        return a
    return (a[0] + b[0], a[1] + b[1], min(a[2], b[2]), max(a[3], b[3]))


def same_cell(a, b):
    if a is None or b is None:
        return a is b
    return a[0] == b[0] and abs(a[1] - b[1]) <= 1e-6 * max(1.0, abs(b[1])) and a[2] == b[2] and a[3] == b[3]


# ---- the surveys

def driver_wrapper(folder, journal, root, snapshots):
    """A program that starts the driver with the file journal preloaded."""
    path = os.path.join(folder, "journaled-driver.sh")
    asan = os.environ.get("ASAN_OPTIONS", "")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n")
        f.write("export LD_PRELOAD=%s\n" % shlex.quote(JOURNAL_LIBRARY))
        f.write("export ASAN_OPTIONS=%s\n" % shlex.quote(asan + (":" if asan else "") + "verify_asan_link_order=0"))
        f.write("export VEXLO_FILE_JOURNAL=%s\n" % shlex.quote(journal))
        f.write("export VEXLO_FILE_JOURNAL_ROOT=%s\n" % shlex.quote(root))
        f.write("export VEXLO_FILE_JOURNAL_SNAPSHOTS=%s\n" % ",".join(str(s) for s in snapshots))
        f.write("exec %s \"$@\"\n" % shlex.quote(DRIVER))
    os.chmod(path, 0o700)
    return path


def run_survey(output, options, driver=None):
    cmd = [SIMULATOR, "--driver", driver or DRIVER, "--output", output, "--quiet"] + options
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300, text=True)
    m = re.search(r"driver finished in [0-9.]+ s, exit status (\d+)", r.stdout)
    return r.returncode, (int(m.group(1)) if m else None), r.stdout


def logs_of(folder):
    found = {}
    for base, _dirs, names in os.walk(os.path.join(folder, "Project", "LogFiles")):
        for n in names:
            if n.endswith(".log"):
                with open(os.path.join(base, n), errors="replace") as f:
                    found[os.path.join(base, n)] = f.read()
    return found


def files_below(folder):
    found = {}
    for base, _dirs, names in os.walk(folder):
        for n in names:
            path = os.path.join(base, n)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
    return found


class Draw:
    """One draw of what a loss leaves: the pending name changes kept of each folder, and of each
    file the written pages kept and its size."""

    def __init__(self, loss, rng, mode):
        self.mode = mode
        if mode == "nothing lost":
            self.kept_names = None
        else:
            self.kept_names = {f: rng.randint(0, n) for f, n in loss.pending_counts().items()}
        self.files = {}
        for file_id, (_size, pages) in loss.written.items():
            numbers = sorted(pages)
            if mode == "nothing lost":
                kept, keep_size = set(numbers), True
            else:
                how = rng.choice(["each", "each", "prefix", "none", "all but one"])
                if how == "each":
                    kept = set(n for n in numbers if rng.random() < 0.5)
                elif how == "prefix":
                    kept = set(numbers[:rng.randint(0, len(numbers))])
                elif how == "none":
                    kept = set()
                else:
                    kept = set(numbers) - ({rng.choice(numbers)} if numbers else set())
                keep_size = rng.random() < 0.5
            self.files[file_id] = (kept, keep_size)

    def contents(self, loss):
        def of(file_id):
            if file_id not in self.files:
                return loss.current(file_id)
            kept, keep_size = self.files[file_id]
            return loss.file_after(file_id, lambda n: n in kept, keep_size)
        return of

    def describe(self, loss):
        lost = []
        for file_id, (kept, keep_size) in sorted(self.files.items()):
            size, pages = loss.written[file_id]
            if len(kept) < len(pages) or (not keep_size and size != len(loss.synced.get(file_id, b""))):
                lost.append("file %d: %d of %d pages%s" % (file_id, len(kept), len(pages),
                                                          "" if keep_size else ", synced size"))
        names = "" if self.kept_names is None else ", names kept %s of %s" % (
            self.kept_names, loss.pending_counts())
        return "%s%s%s" % (self.mode, ("; " + "; ".join(lost)) if lost else "", names)


class Verdict:
    def __init__(self):
        self.findings = []  # (kind, text)

    def add(self, kind, text):
        self.findings.append((kind, text))


class PowerLoss(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brevolt-power-")
        self.scratch = os.path.join(self.folder, "scratch")
        os.makedirs(self.scratch)

    def tearDown(self):
        if os.environ.get("VEXLO_POWER_LOSS_KEEP") == "1":
            print("the surveys' folders are kept in %s" % self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)

    # -- one survey, its losses

    def record(self, name, seed, syncs):
        options, estimate = SCENARIOS[name]
        rng = random.Random("%s-%d" % (name, seed))
        snapshots = sorted(rng.sample(range(1, estimate + 1), syncs))
        out = os.path.join(self.folder, "%s-%d" % (name, seed), "first")
        os.makedirs(out)
        journal = os.path.join(self.folder, "%s-%d.journal" % (name, seed))
        wrapper = driver_wrapper(self.folder, journal, out, snapshots)
        status, driver_status, stdout = run_survey(out, COMMON + options, wrapper)
        self.assertEqual(status, 0, stdout)
        self.assertEqual(driver_status, 0, stdout)
        losses = file_journal.Journal(journal).losses()
        self.assertTrue(losses and losses[-1].at_end, "the journal holds no end")
        return options, losses, rng

    def check_survey(self, name, seed, syncs):
        """The findings of the draws of one survey that fail the test, as lines."""
        options, losses, rng = self.record(name, seed, syncs)
        end = losses[-1]
        grid = Judge.path_of(end, "Project/Surfaces/Survey.grd5")
        own_cells = grid_cells(end.current(grid), self.scratch) if grid is not None else {}
        database = Judge.path_of(end, "Project/Events.evdb")
        own_events = collections.Counter(event_identity(e) for e in (
            event_items(end.current(database), self.scratch) or set())) if database is not None else {}
        draws = [(losses[-1], "nothing lost"), (losses[-1], "after the end")]
        draws += [(loss, "at sync %d of %d" % (loss.sync, end.sync)) for loss in losses[:-1]]
        failures = []
        for number, (loss, mode) in enumerate(draws):
            draw = Draw(loss, rng, mode)
            verdict = self.next_survey(name, seed, number, options, loss, draw, own_cells, own_events)
            header = "%s survey %d, draw %d (%s)" % (name, seed, number, draw.describe(loss))
            print(header + (": every file as it must be" if not verdict.findings else ""))
            for kind, text in verdict.findings:
                checked = kind in kinds_checked()
                print("  %s %s: %s" % ("FAILED" if checked else "(not checked)", kind, text))
                if checked:
                    failures.append("%s: %s: %s" % (header, kind, text))
        sys.stdout.flush()
        return failures

    def next_survey(self, name, seed, number, options, loss, draw, own_cells, own_events):
        out = os.path.join(self.folder, "%s-%d" % (name, seed), "after-%d" % number)
        loss.rebuild(out, draw.kept_names, draw.contents(loss))
        left = files_below(out)
        logs_before = set(logs_of(out))
        continued = ["--continue-surfaces"] if name == "spd2" else []
        status, driver_status, stdout = run_survey(out, COMMON + options + continued)
        after = files_below(out)
        log = "".join(text for path, text in logs_of(out).items() if path not in logs_before)
        verdict = Verdict()
        if status != 0 or driver_status != 0:
            # The next survey records whole whatever the loss left (a repair, a file moved aside,
            # a damaged file named, is no failure of it).
            verdict.add("survey", "the next survey ended with status %s (driver %s):\n%s\n%s" %
                        (status, driver_status, "\n".join(l for l in stdout.splitlines()
                                                          if "FAILED" in l or "ERROR" in l), log))
        Judge(self, loss, draw, left, after, log, verdict, own_cells, own_events).run()
        return verdict

    # -- the sample

    def test_power_losses_in_an_spd2_survey_with_its_grid_and_events(self):
        seed = env_int("VEXLO_POWER_LOSS_SEED", 1)
        surveys = 12 if os.environ.get("VEXLO_LONG_TESTS") == "1" else env_int("VEXLO_POWER_LOSS_COUNT", 1)
        syncs = 4 if os.environ.get("VEXLO_LONG_TESTS") == "1" else env_int("VEXLO_POWER_LOSS_SYNCS", 2)
        failures = []
        for k in range(surveys):
            failures += self.check_survey("spd2", seed + k, syncs)
        self.assertEqual(failures, [])

    def test_power_losses_in_point_file_surveys(self):
        seed = env_int("VEXLO_POWER_LOSS_SEED", 1)
        surveys = 12 if os.environ.get("VEXLO_LONG_TESTS") == "1" else env_int("VEXLO_POWER_LOSS_COUNT", 1)
        syncs = 4 if os.environ.get("VEXLO_LONG_TESTS") == "1" else env_int("VEXLO_POWER_LOSS_SYNCS", 2)
        failures = []
        for k in range(surveys):
            rng = random.Random(seed + k)
            for group in POINT_SCENARIOS:
                failures += self.check_survey(rng.choice(group), seed + k, max(1, syncs - 1))
        self.assertEqual(failures, [])


class Judge:
    """The checks of one loss, file by file."""

    def __init__(self, test, loss, draw, left, after, log, verdict, own_cells, own_events):
        self.test = test
        # The events the first survey fired, by key and time: the next survey fires them again.
        self.own_events = own_events
        # The grid's level-0 cells as the first survey left them from an empty grid: the next
        # survey bins the same soundings.
        self.own_cells = own_cells
        self.loss = loss
        self.draw = draw
        self.left = left      # {rel: bytes} the loss left (the next survey's start)
        self.after = after    # {rel: bytes} after the next survey
        self.log = log        # the next driver's log (default level)
        self.verdict = verdict
        self.current = {}     # {rel: bytes} as the driver had written them at the loss
        self.durable = {}     # {rel: bytes} as the file's last sync left them
        self.named_on_disk = set()  # names a sync of their folder put on the disk
        ids = {}
        for folder, entries in loss.namespace(None).items():
            for name, (kind, file_id, _t) in entries.items():
                if kind == file_journal.FILE:
                    rel = (folder + "/" if folder else "") + name
                    ids[rel] = file_id
                    self.current[rel] = loss.current(file_id)
                    if file_id in loss.synced:
                        self.durable[rel] = loss.synced[file_id]
        for folder, entries in loss.namespace({}).items():
            for name, (kind, file_id, _t) in entries.items():
                rel = (folder + "/" if folder else "") + name
                if kind == file_journal.FILE and ids.get(rel) == file_id:
                    self.named_on_disk.add(rel)

    @staticmethod
    def path_of(loss, rel):
        """The file id under the path as the driver left the names, None when there is none."""
        folder, _, name = rel.rpartition("/")
        entry = loss.namespace(None).get(folder, {}).get(name)
        return entry[1] if entry is not None and entry[0] == file_journal.FILE else None

    def named(self, rel):
        """Whether the next driver's log (errors only, the default level) names the file, or the
        recording it belongs to as one that did not end: its line's storage files, which hold the
        line's name, are named when the loss interrupted it."""
        name = os.path.basename(rel)
        stem = os.path.splitext(name)[0]
        return name in self.log or (file_kind(rel) in ("storage", "points", "res") and stem in self.log)

    def kept(self, data):
        """Whether the next survey left these bytes in some file."""
        return any(v == data for v in self.after.values())

    def reported(self, rel, whole):
        """Whether the driver had reported the file stored before the loss: it had ended with
        status 0, or the file's writer had ended it (its bytes and name on the disk, whole)."""
        if self.loss.at_end:
            return True
        return whole and rel in self.named_on_disk and self.durable.get(rel) == self.current.get(rel)

    def run(self):
        for rel in sorted(set(self.current) | set(self.left)):
            kind = file_kind(rel)
            check = getattr(self, "check_" + kind, None) if kind else None
            if check is not None:
                check(rel, self.current.get(rel), self.left.get(rel))

    # Results: the file as a whole. `whole(data)`: whether it is whole as its writer ends it;
    # `items(data)`: what it holds that can be lost.
    def check_file(self, rel, current, left, whole, items):
        kind = file_kind(rel)
        add = lambda text: self.verdict.add(kind, "%s: %s" % (rel, text))  # noqa: E731
        if current is None:
            return  # made by the next survey's host, or a name change the loss kept
        if self.reported(rel, whole(current)):
            if left != current:
                add("reported stored before the loss (%s), the loss left %s of its %d bytes" % (
                    "the driver had ended" if self.loss.at_end else "its writer had ended it and synced it",
                    "none" if left is None else "%d, %s" % (len(left), "changed" if len(left) == len(current)
                                                          else "cut or grown"), len(current)))
            return
        if left is None:
            if items(current) and not self.named(rel):
                add("the loss took the file's name, and with it what it held, and nothing names it")
            return
        if left != current or not whole(left):
            if not self.named(rel):
                add("the loss left it %s (%d of %d bytes as written), and the next driver's log does not name it" % (
                    "damaged" if left != current else "as an unfinished recording left it", len(left), len(current)))
        if left and not self.kept(left):
            add("the next survey did not keep what the loss left of it")

    def check_spd2(self, rel, current, left):
        simulator = SIMULATOR

        def whole(data):
            return spd2_state(simulator, data, self.test.scratch)[0] is True

        self.check_file(rel, current, left, whole, lambda data: len(data) > 0)

    def check_res(self, rel, current, left):
        def whole(data):
            path = os.path.join(self.test.scratch, "check.res")
            with open(path, "wb") as f:
                f.write(data)
            try:
                result_files.read_result_file(path)
                return True
            except (result_files.FormatError, struct.error):
                return False

        self.check_file(rel, current, left, whole, lambda data: len(data) > 0)

    def check_storage(self, rel, current, left):
        # A line being recorded: its records are stored with no sync until the result file is
        # assembled, so the loss may take them; what is left must be named.
        kind = os.path.splitext(rel)[1][1:]
        if current is None:
            return
        records = len(current) // result_files.RECORD_SIZES[kind]
        if (left is None or left != current) and records > 0 and not self.named(rel):
            self.verdict.add("storage", "%s: %d records of a line being recorded, the loss left %s, and the next "
                                        "driver's log does not name the line" %
                             (rel, records, "no file" if left is None else "%d bytes" % len(left)))

    def check_points(self, rel, current, left):
        scratch = self.test.scratch
        if rel.endswith(".pro"):
            # A CAD project is written whole at its close (a temporary file renamed over it).
            self.check_file(rel, current, left, lambda data: len(data) > 0, lambda data: len(data) > 0)
            return
        self.check_file(rel, current, left, lambda data: point_items(rel, data, scratch) is not None,
                        lambda data: bool(point_items(rel, data, scratch)))

    def check_grid(self, rel, current, left):
        scratch = self.test.scratch
        add = lambda text: self.verdict.add("grid", text)  # noqa: E731
        now = grid_cells(current, scratch)
        synced = grid_cells(self.durable.get(rel, b""), scratch) if rel in self.durable else None
        lost_state = grid_cells(left, scratch) if left is not None else None
        final = grid_cells(self.after.get(rel, b""), scratch)
        if now is None or final is None:
            add("the grid does not read (%s)" % ("as written" if now is None else "after the next survey"))
            return
        # The next survey bins the same soundings as this one did into an empty grid: the
        # survey's own cells, as the first survey's end left them.
        own = self.own_cells
        reported = now if self.loss.at_end else (synced or {})
        unnamed, wrong, lost_reported = [], [], []
        for cell in sorted(set(final) | set(now) | set(reported) | set(lost_state or {})):
            # What the cell may hold: the soundings it had as the survey wrote it, as its last
            # sync left it, or none of them (lost), each with the next survey's.
            outcomes = {"written": merged(now.get(cell), own.get(cell)), "lost": own.get(cell)}
            if synced is not None:
                outcomes["synced"] = merged(synced.get(cell), own.get(cell))
            got = final.get(cell)
            match = [k for k, v in outcomes.items() if same_cell(got, v)]
            if not match:
                wrong.append("cell %s: %s, not the soundings of any state it had (written %s, synced %s) with the "
                             "next survey's %s (left by the loss: %s)" % (
                                 cell, got, now.get(cell), None if synced is None else synced.get(cell),
                                 own.get(cell), None if lost_state is None else lost_state.get(cell)))
            elif "written" in match:
                continue
            elif self.loss.at_end or (match == ["lost"] and reported.get(cell) is not None):
                lost_reported.append("cell %s: %s, reported %s" % (cell, got, reported.get(cell)))
            else:
                unnamed.append(cell)
        if wrong:
            add("%d level-0 cells hold what no sounding gives, e.g. %s" % (len(wrong), wrong[0]))
        if lost_reported:
            add("%d level-0 cells lost soundings reported stored, e.g. %s" % (len(lost_reported), lost_reported[0]))
        if unnamed and not self.named(rel):
            add("%d level-0 cells lost soundings the survey had written, and the next driver's log does not name "
                "the grid" % len(unnamed))

    def check_surfaces(self, rel, current, left):
        add = lambda text: self.verdict.add("surfaces", "%s: %s" % (rel, text))  # noqa: E731
        now = surface_files(current)
        final = surface_files(self.after.get(rel, b"")) if rel in self.after else None
        synced = surface_files(self.durable[rel]) if rel in self.durable else None
        if now is None:
            add("does not parse as written")
            return
        if final is None:
            add("does not parse after the next survey")
            return
        reported = now if self.loss.at_end else (synced or [])
        missing = [f for f in reported if f not in final]
        if missing:
            add("%d files listed and reported stored are not listed after the next survey" % len(missing))
        elif any(f not in final for f in now) and not self.named(rel):
            add("files listed as written are not listed after the next survey, and the next driver's log does "
                "not name it")

    def check_events(self, rel, current, left):
        add = lambda text: self.verdict.add("events", "%s: %s" % (rel, text))  # noqa: E731
        scratch = self.test.scratch
        now = event_items(current, scratch)
        final = event_items(self.after.get(rel, b""), scratch) if rel in self.after else None
        synced = event_items(self.durable[rel], scratch) if rel in self.durable else set()
        if now is None:
            add("does not read as written")
            return
        if final is None:
            final = set()
            for path, data in self.after.items():
                if os.path.dirname(path) == os.path.dirname(rel) and path.endswith(".evdb"):
                    final |= event_items(data, scratch) or set()
        reported = now if self.loss.at_end else (synced or set())
        missing = reported - final
        # A database the loss left whole, as an earlier moment of the survey left it, shows no loss
        # a next driver could name: only events it lost with bytes it left damaged are named.
        shows = left is not None and event_damage(left, scratch)
        # Of each key and time, the records the survey had not written are the next survey's own;
        # any more are records kept with their values changed.
        changed = collections.Counter(event_identity(r) for r in final if r not in now)
        changed = [k for k, n in changed.items() if n > self.own_events.get(k, 0)]
        if changed:
            add("%d records hold values the survey never wrote (kept as whole), e.g. the record of key and time %s" % (
                len(changed), changed[0]))
        if missing:
            add("%d records reported stored are gone after the next survey, e.g. %s" % (
                len(missing), sorted(missing)[0][:160]))
        elif now - final and shows and not self.named(rel):
            add("%d records written are gone after the next survey, the loss left the database damaged, and the "
                "next driver's log does not name it" % len(now - final))

    def check_settings(self, rel, current, left):
        folder = os.path.dirname(rel)
        synced_dir = os.path.join(self.test.scratch, "synced-settings")
        left_dir = os.path.join(self.test.scratch, "left-settings")
        for target, source in ((synced_dir, self.durable), (left_dir, self.left)):
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            for path, data in source.items():
                if os.path.dirname(path) == folder:
                    with open(os.path.join(target, os.path.basename(path)), "wb") as f:
                        f.write(data)
        synced = settings_rows(synced_dir)
        kept = settings_rows(left_dir)
        if synced is None:
            return  # nothing committed yet
        if kept is None:
            self.verdict.add("settings", "%s: the settings store the loss left does not read" % rel)
            return
        lost = [k for k, v in synced.items() if kept.get(k) != v]
        if lost:
            self.verdict.add("settings", "%s: %d values committed before the loss are gone, e.g. %s" %
                             (rel, len(lost), lost[0]))


def load_tests(loader, tests, pattern):
    return part_of(loader, tests, PowerLoss)


if __name__ == "__main__":
    SIMULATOR, DRIVER, JOURNAL_LIBRARY = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
