"""End-to-end tests of the driver with the host simulator: a whole survey, the driver killed
while recording, the host killed mid-survey, and unknown commands. The result files are read
by the independent reader in data/result_files.py.

Usage: end_to_end.py SIMULATOR DRIVER (the test's CTest command passes both)."""
import ctypes
import json
import os
import pwd
import re
import resource
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "data"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import result_files  # noqa: E402
import traced_names  # noqa: E402
from other_user import programs_for_other_user  # noqa: E402
from test_parts import part_of  # noqa: E402

SIMULATOR = None
DRIVER = None


def run_simulator(output, *args, timeout=120, cwd=None, preexec_fn=None, programs=None, driver=None):
    """programs: (simulator, driver) to run instead of the build's; driver: another driver only."""
    simulator, default_driver = programs or (SIMULATOR, DRIVER)
    cmd = [simulator, "--driver", driver or default_driver, "--output", output, "--quiet"] + list(args)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, text=True, cwd=cwd,
                          preexec_fn=preexec_fn)


def log_text(output):
    """Every log file below the output folder, as one text."""
    text = ""
    for base, _dirs, names in os.walk(output):
        for n in names:
            if n.endswith(".log"):
                with open(os.path.join(base, n), errors="replace") as f:
                    text += f.read()
    return text


def driver_pid_line(host):
    """The simulator's "driver pid" line; the lines before it (the geodesy library's notes while
    the set-up is built) are passed over."""
    line = host.stdout.readline()
    while line and not line.startswith("driver pid "):
        line = host.stdout.readline()
    return line


def wait_for_recording(output, seconds=30.0):
    """Waits until the driver has opened its storage files."""
    folder = os.path.join(output, "Project", "Results")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.isdir(folder) and result_files.storage_files(folder):
            return True
        time.sleep(0.05)
    return False


def process_gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state in ("Z", "X")
    except FileNotFoundError:
        return True


GRID_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "grid5", "tests", "data")


def grid_layout(path):
    """A grid file's origin (x, y), cell size, partition size and origin flag from its extent
    header, and the levels of detail of layer 1 in its partition directory, read by the format's
    layout: a text header up to the line after "%%", then tags (32-byte header: int32 id, int32
    length, ..., int64 length at 24 when the first is negative); the data area (tag 1500) holds a
    12-byte grid header, four chains (int32 kind, count, int64 first, last), the extent header
    at 108 and, in the directory blocks (kind 2), 41-byte entries from 24 bytes into a block."""
    data = open(path, "rb").read()
    pos = data.index(b"\n") + 1
    while data[pos:pos + 2] != b"%%":
        pos = data.index(b"\n", pos) + 1
    pos = data.index(b"\n", pos) + 1
    area = None
    while pos + 32 <= len(data) and area is None:
        tid, l32 = struct.unpack_from("<ii", data, pos)
        length = l32 if l32 >= 0 else struct.unpack_from("<q", data, pos + 24)[0]
        if tid == 1500:
            area = data[pos + 32:pos + 32 + length]
        pos += 32 + length
    ext = struct.unpack_from("<iddddiiiiBB", area, 108)
    levels = set()
    for kind, count, first, _last in (struct.unpack_from("<iiqq", area, 12 + 24 * k) for k in range(4)):
        at = first
        for _ in range(count if kind == 2 else 0):
            _k, _length, nxt, _prev = struct.unpack_from("<iiqq", area, at)
            for e in range(1000):
                entry = struct.unpack_from("<iiiiBdiiq", area, at + 24 + 41 * e)
                if entry[8] == 0:
                    break
                if entry[3] == 1:
                    levels.add(entry[4])
            at = nxt
    return ext[1], ext[2], ext[3], ext[4], ext[10], levels


# Names the driver gives the files of an earlier run that it keeps (a whole file of an earlier
# recording, a killed run's storage files): "<name> (<label> <local time>[ <n>]).<ext>".
KEPT_NAME = re.compile(r"^(.*) \((earlier|interrupted) \d{4}-\d\d-\d\d \d\d-\d\d-\d\d( \d+)?\)(\.\w+)$")


def kept_files(folder):
    """{(name, label, extension): [paths]} of the files of earlier runs the driver kept."""
    found = {}
    for name in sorted(os.listdir(folder)):
        m = KEPT_NAME.match(name)
        if m:
            found.setdefault((m.group(1), m.group(2), m.group(4)), []).append(os.path.join(folder, name))
    return found


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def plant_socket(at, scratch):
    """A socket file at `at`, as a server that ended leaves it: bound in a new short folder in
    `scratch` (a socket's path is short) and moved into place."""
    bound = os.path.join(tempfile.mkdtemp(prefix="s", dir=scratch), "s")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(bound)
    finally:
        listener.close()
    os.rename(bound, at)


def without_permission_override():
    """preexec_fn: the superuser's program (and what it starts) loses the capabilities that
    override file modes, so that a folder's mode stops it as it stops any user; other users'
    programs are left as they are. Dropped from the bounding set, they are gone after exec."""
    if os.geteuid() != 0:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    pr_capbset_drop, cap_dac_override, cap_dac_read_search = 24, 1, 2
    for cap in (cap_dac_override, cap_dac_read_search):
        if libc.prctl(pr_capbset_drop, cap, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


def driver_wrapper(folder, step):
    """A program that runs the shell step `step` in the driver's folder (the output folder) and
    then the driver: what happens to the project between the host's start and the driver's."""
    path = os.path.join(folder, "driver-after-%d.sh" % len(os.listdir(folder)))
    with open(path, "w") as f:
        f.write("#!/bin/sh\n%s\nexec %s \"$@\"\n" % (step, shlex.quote(DRIVER)))
    os.chmod(path, 0o700)
    return path


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brevolt-e2e-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def results(self, output):
        return os.path.join(output, "Project", "Results")

    def recording_host(self, output, *args, **popen_options):
        """A host simulator started into `output` with `args`, once its driver records: (the
        host's process, its driver's process id)."""
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", output, "--quiet"] + list(args)
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **popen_options)
        self.addCleanup(lambda: host.poll() is None and host.kill())
        line = driver_pid_line(host)
        self.assertTrue(line.startswith("driver pid "), line)
        self.assertTrue(wait_for_recording(output))
        return host, int(line.split()[2])

    def second_driver(self, output, name="second"):
        """A driver started into the project of `output` as another host would start it: the same
        settings (so the same project) and a channel of its own, in a new folder `ipc` (which a
        refused driver leaves empty). (CompletedProcess, ipc)."""
        ipc = os.path.join(self.folder, "ipc-" + name)
        os.mkdir(ipc, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("Prefix", "VEXLO_IPC_DIR")}
        env.update({"VEXLO_SETTINGS_DIR": os.path.join(output, "settings"),
                    "LOCALAPPDATA": os.path.join(output, "appdata"), "HOME": self.folder,
                    "Prefix": "SecondHost_0000", "VEXLO_IPC_DIR": ipc, "VEXLO_HOST_WAIT_SECONDS": "120"})
        r = subprocess.run([DRIVER, "1"], env=env, cwd=output, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        return r, ipc

    def test_survey_writes_whole_result_files_and_nothing_else(self):
        out = os.path.join(self.folder, "survey")
        r = run_simulator(out, "--epochs", "60", "--rate", "0", "--seed", "7")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("CHECK OK", r.stdout)
        folder = self.results(out)
        self.assertEqual(sorted(os.listdir(folder)), ["Line 0001.res", "Line 0001.spd2", "Line 0002.res",
                                                      "Line 0002.spd2"])
        # The script of 60 epochs: epochs 0-19 recorded, 20-21 published while paused, 22-41
        # recorded on into the first file, split, 42-61 into the second. Each epoch has one fix,
        # one adjustment, three observations, three node results of which those with
        # (3 * epoch + k) % 7 == 3 are bad (not stored), and three IE node results.
        epochs = {"Line 0001.res": list(range(0, 20)) + list(range(22, 42)), "Line 0002.res": list(range(42, 62))}
        for name, indexes in epochs.items():
            summary = result_files.read_result_file(os.path.join(folder, name))
            good = sum(1 for i in indexes for k in range(3) if (3 * i + k) % 7 != 3)
            n = len(indexes)
            self.assertEqual(summary["records"], {"Fix": n, "Adj": n, "Obs": 3 * n, "Node": good, "NodeIE": 3 * n})
            self.assertEqual(summary["fix_numbers"], [i + 1 for i in indexes])
            self.assertEqual(summary["names"], {1: "Vessel Navigation"})
            self.assertEqual(sorted(summary["keys"]["Obs"]), [(1, 1), (1, 2), (1, 3)])

    def stop_and_record_cycles(self, seed):
        # Each cycle: STOP, a new name, SETTINGS, RECORD and 10 epochs. The writer must finish the
        # file of the old name with its own indexes before the next recording resets them; a
        # reset that overtakes the STOP breaks some of the files (a race: several runs, one test
        # each, so that the parts of this program share them out).
        out = os.path.join(self.folder, "cycles-%d" % seed)
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--cycles", "150", "--cycle-epochs", "10",
                          "--seed", str(seed))
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("CHECK OK", r.stdout)
        names = sorted(os.listdir(self.results(out)))
        self.assertEqual(names, sorted(["Cycle %04d.%s" % (c, ext) for c in range(1, 151) for ext in ("res", "spd2")] +
                                       ["Line 0001.res", "Line 0001.spd2", "Line 0002.res", "Line 0002.spd2"]))
        for c in (1, 75, 150):
            summary = result_files.read_result_file(os.path.join(self.results(out), "Cycle %04d.res" % c))
            first = 32 + 10 * (c - 1)
            self.assertEqual(summary["fix_numbers"], list(range(first + 1, first + 11)))

    def test_stop_and_record_cycles_with_new_names_give_whole_result_files_1(self):
        self.stop_and_record_cycles(1)

    def test_stop_and_record_cycles_with_new_names_give_whole_result_files_2(self):
        self.stop_and_record_cycles(2)

    def test_stop_and_record_cycles_with_new_names_give_whole_result_files_3(self):
        self.stop_and_record_cycles(3)

    def test_stop_and_record_cycles_with_new_names_give_whole_result_files_4(self):
        self.stop_and_record_cycles(4)

    def test_long_run_checks_and_deletes_the_closed_spd2_files_as_it_goes(self):
        # Splits every 10 epochs: each cycle's Spd2 file is checked and deleted once the recording
        # is two files further; the last two cycles' files and the survey's own stay for the
        # final check. Every file's result file stays.
        out = os.path.join(self.folder, "rotation")
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--cycles", "6", "--cycle-epochs", "10",
                          "--cycle-split", "--delete-checked", "--ping-rate", "20", "--ping-beams", "64")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("CHECK OK: every result and Spd2 file is whole", r.stdout)
        names = sorted(os.listdir(self.results(out)))
        self.assertEqual(names, sorted(["Cycle %04d.res" % c for c in range(1, 7)] +
                                       ["Cycle 0005.spd2", "Cycle 0006.spd2", "Line 0001.res", "Line 0001.spd2",
                                        "Line 0002.res", "Line 0002.spd2"]))
        # 10 epochs of 0.1 s at 20 pings per second and head: 20 pings per head and cycle.
        for c in range(1, 5):
            block = re.search(r"  Cycle %04d\.spd2 +\d+ bytes, (\d+) pings.*?\n(?:      .*\n)*?"
                              r"      deleted after its check\n      (\d+) pings published while recording, (\d+) "
                              r"recorded, 0 lost\n" % c, r.stdout)
            self.assertIsNotNone(block, "cycle %d:\n%s" % (c, r.stdout))
            self.assertEqual([int(v) for v in block.groups()], [40, 40, 40])
        total = re.search(r"Spd2 files: (\d+) checked \((\d+) during the run, each deleted once whole\), (\d+) pings "
                          r"published while recording, (\d+) recorded, (\d+) lost, (\d+) files failed", r.stdout)
        self.assertIsNotNone(total, r.stdout)
        # Two survey lines and six cycles; 30 recorded epochs (2 more paused), then 60 in the
        # cycles, each with 2 pings per head.
        self.assertEqual([int(v) for v in total.groups()], [8, 4, 90 * 2 * 2, 90 * 2 * 2, 0, 0])

    def test_driver_killed_during_splits_loses_no_acknowledged_epoch(self):
        # Splits every 10 epochs; the driver is killed at several points, some right after a
        # split while the old file is assembled. Every epoch the host had acknowledged is in a
        # result file or in storage files that a reader accepts.
        ipc = tempfile.mkdtemp(prefix="vexlo-e2e-ipc-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, ipc, True)
        for kill_after in (31, 41, 52, 75, 98):
            out = os.path.join(self.folder, "split-kill-%d" % kill_after)
            r = run_simulator(out, "--epochs", "30", "--rate", "0", "--cycles", "12", "--cycle-epochs", "10",
                              "--cycle-split", "--kill-driver-after", str(kill_after), "--ipc-dir", ipc)
            self.assertEqual(r.returncode, 0, r.stdout)
            line = [l for l in r.stdout.splitlines() if l.startswith("recorded fix numbers:")]
            self.assertEqual(len(line), 1, r.stdout)
            acknowledged = set(int(v) for v in line[0].split(":")[1].split())
            self.assertEqual(len(acknowledged), kill_after)
            folder = self.results(out)
            found = set()
            for name in os.listdir(folder):
                if name.endswith(".res"):
                    found.update(result_files.read_result_file(os.path.join(folder, name))["fix_numbers"])
            for path, kind in result_files.storage_files(folder).items():
                with open(path, "rb") as f:
                    data = f.read()
                result_files.check_storage_links(data, kind)
                if kind == "Fix":
                    found.update(fix for _pos, _link, _t, fix in result_files.records(data, kind))
            self.assertEqual(sorted(acknowledged - found), [], "kill after %d" % kill_after)

    def test_a_full_disk_leaves_readable_storage_files_and_a_clear_error(self):
        # A file size limit of 64 KiB (inherited by the driver) stands for a full disk: the node
        # storage files and the result file outgrow it.
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, resource.RLIM_INFINITY))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        out = os.path.join(self.folder, "full")
        # No pings: the limit holds for the host's shared buffers too, and the ping ring is larger.
        r = run_simulator(out, "--epochs", "600", "--rate", "0", "--ping-rate", "0", preexec_fn=limit)
        self.assertIn("driver finished", r.stdout)
        text = log_text(out)
        self.assertRegex(text, r"Unable to write '[^']*\.(Node|NodeIE|Obs)': File too large")
        left = result_files.storage_files(self.results(out))
        self.assertTrue(left, r.stdout)
        # The survey's keys: one fix chain, one computation with three observations and three nodes.
        keys = {"Fix": 1, "Adj": 1, "Obs": 3, "Node": 3, "NodeIE": 3}
        for path, kind in left.items():
            with open(path, "rb") as f:
                self.assertEqual(len(result_files.storage_chains(f.read(), kind)), keys[kind], path)
            self.assertLessEqual(os.path.getsize(path), 64 * 1024)
        # The records that did not fit are lost output, named with their line.
        self.assertRegex(text, r"Output was lost: \d+ result records of '[^']*Line 000[12]\.res' were lost")

    def test_multibeam_pings_are_recorded_into_an_spd2_file_per_line(self):
        out = os.path.join(self.folder, "pings")
        # 30 epochs and 2 paused ones of 0.1 s each at 50 pings per second and head.
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ping-rate", "50", "--ping-beams", "64",
                          "--ping-heads", "2")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("published 160 pings of 64 beams on 2 head(s) into MBE_Results", r.stdout)
        self.assertIn("CHECK OK", r.stdout)
        # What the driver recorded, as the simulator read it back, against the script: epochs
        # 0-9 and 12-21 into the first line (10 and 11 paused), 22-31 into the second; each
        # epoch publishes the pings whose time falls within its 0.1 s (both heads), one node
        # sample per ping time, one fix per epoch while the file is open (paused too).
        pings = {1: 0, 2: 0}
        fixes = {1: 0, 2: 0}
        nxt = 0
        for i in range(32):
            line = 1 if i < 22 else 2
            while nxt < (i + 1) * 0.1 * 50:
                if not 10 <= i < 12:
                    pings[line] += 1
                nxt += 1
            fixes[line] += 1
        expected = {"Line %04d.spd2" % k: (2 * pings[k], pings[k], fixes[k]) for k in (1, 2)}
        recorded = {}
        for line in r.stdout.splitlines():
            words = line.split()
            if len(words) == 11 and words[1].endswith(".spd2") and words[5] == "pings,":
                recorded[words[0] + " " + words[1]] = (int(words[4]), int(words[6]), int(words[9]))
        self.assertEqual(recorded, expected, r.stdout)
        # The survey's coordinate system, which the set-up gives as geodetic header records,
        # stored by the driver with each file (the simulator checks its projection).
        self.assertEqual(r.stdout.count("coordinate system: PROJCS["), 2, r.stdout)
        # The multibeam's system record as the set-up publishes it (Spd2 type 3: a multibeam).
        self.assertEqual(r.stdout.count("system record: 'Multibeam', id 4000, type 3 (multibeam), its uncertainty "
                                        "record and values as published"), 2, r.stdout)
        for bad in (["--ping-beams", "1025"], ["--ping-heads", "3"], ["--ping-rate", "-1"]):
            r = run_simulator(os.path.join(self.folder, "bad"), "--epochs", "3", *bad)
            self.assertEqual(r.returncode, 2, bad)

    def test_the_survey_grid_holds_the_recorded_soundings(self):
        out = os.path.join(self.folder, "grid")
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ping-rate", "50", "--ping-beams", "64",
                          "--ping-heads", "2")
        self.assertEqual(r.returncode, 0, r.stdout)
        # The simulator's own binning of the recorded soundings against the grid's level-0 cells.
        self.assertIn("CHECK OK: the grid holds the recorded soundings", r.stdout)
        found = re.search(r"(\d+) level-0 cells of 2\.0 m, (\d+) soundings; 0 cells differ", r.stdout)
        self.assertIsNotNone(found, r.stdout)
        # Every cell carries the quality of a multibeam sounding (3), the kind of the system
        # that the pings name (type 20).
        quality = re.search(r"cell quality 3 \(multibeam\) in (\d+) of (\d+) cells", r.stdout)
        self.assertIsNotNone(quality, r.stdout)
        self.assertEqual(quality.group(1), quality.group(2))
        self.assertEqual(quality.group(2), found.group(1))
        # 160 pings of 64 beams on 2 heads, 2 epochs paused; about one beam in fifty rejected.
        soundings = int(found.group(2))
        self.assertLess(soundings, 2 * 150 * 64)
        self.assertGreater(soundings, 0.9 * 2 * 150 * 64)
        grid = os.path.join(out, "Project", "Surfaces", "Survey.grd5")
        xml = os.path.join(out, "Project", "Surfaces", "Survey.xml")
        # The grid file read by the format's written layout: its origin is set and copied into
        # the surface configuration, and every level of detail has cells.
        origin_x, origin_y, cell_size, partition_size, origin_set, levels = grid_layout(grid)
        self.assertEqual(origin_set, 1)
        self.assertEqual((cell_size, partition_size), (2.0, 256.0))
        self.assertEqual(levels, set(range(8)))
        surface = ElementTree.parse(xml).getroot()
        self.assertEqual((float(surface.findtext("originx")), float(surface.findtext("originy"))),
                         (origin_x, origin_y))
        # The configuration against its schema.
        if not os.path.exists("/usr/bin/xmllint"):
            if os.environ.get("VEXLO_ALLOW_MISSING_ORACLES") == "1":
                self.skipTest("xmllint (package libxml2-utils) is missing")
            self.fail("xmllint (package libxml2-utils) is missing")
        lint = subprocess.run(["/usr/bin/xmllint", "--noout", "--schema",
                               os.path.join(GRID_DATA, "surface_configuration.xsd"), xml],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertEqual(lint.returncode, 0, lint.stdout)
        # Into a surface grid (format 14) the soundings bin the same, and its configuration lists
        # each Spd2 file once it is closed.
        out = os.path.join(self.folder, "surface")
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ping-rate", "50", "--ping-beams", "64",
                          "--ping-heads", "2", "--dtm-format", "14")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("CHECK OK: the grid holds the recorded soundings", r.stdout)
        surface = ElementTree.parse(os.path.join(out, "Project", "Surfaces", "Survey.xml")).getroot()
        self.assertEqual([f.text for f in surface.find("files").iter("file")],
                         ["Project/Results/Line 0001.spd2", "Project/Results/Line 0002.spd2"])

    def test_the_driver_takes_the_published_session_and_its_active_line(self):
        out = os.path.join(self.folder, "session")
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ping-rate", "50", "--ping-beams", "64",
                          "--survey-line", "Plan A")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("survey session published: active line 'Plan A'", r.stdout)
        self.assertIn("Active survey line: Plan A", log_text(out))
        # Both Spd2 files carry the plan's line, and the KP range of their pings is the one the
        # simulator computes from the ping positions on its own.
        self.assertEqual(r.stdout.count("KPs of the pings on 'Plan A'"), 2, r.stdout)
        self.assertIn("CHECK OK", r.stdout)
        # Without a published session the driver has no line and says nothing of one.
        out = os.path.join(self.folder, "nosession")
        r = run_simulator(out, "--epochs", "12", "--rate", "0")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertNotIn("Active survey line", log_text(out))

    def test_each_dtm_point_format_is_recorded_and_read_back(self):
        # The same survey as the Spd2 recording above, each time with another DTM format; every
        # file is read by the independent reader of the point files (recording/dtm/tests/data).
        reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "recording", "dtm", "tests",
                              "data", "point_files.py")
        pings = {1: 0, 2: 0}
        nxt = 0
        for i in range(32):
            while nxt < (i + 1) * 0.1 * 50:
                if not 10 <= i < 12:
                    pings[1 if i < 22 else 2] += 1
                nxt += 1

        def read(kind, path):
            r = subprocess.run([sys.executable, reader, kind, path], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stdout.splitlines()

        for fmt, ext in ((1, "pts"), (3, "pts"), (9, "pts"), (11, "pts"), (6, "fau"), (10, "wsv"), (12, "spd"),
                         (13, "spd"), (2, "pro")):
            out = os.path.join(self.folder, "dtm-%d" % fmt)
            # The text formats with a header get a line record asking for the line header.
            line_args = ["--survey-line", "Plan A"] if fmt in (1, 3, 9) else []
            r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ping-rate", "50", "--ping-beams", "64",
                              "--ping-heads", "2", "--dtm-format", str(fmt), *line_args)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn("CHECK OK", r.stdout)
            # Formats that hold no fixes are not offered them: nothing is logged as an error.
            self.assertNotIn("ERROR", log_text(out), fmt)
            if fmt in (1, 3):
                self.assertEqual(r.stdout.count(", line header of 'Plan A' with SOL and EOL"), 2, r.stdout)
            elif fmt == 9:
                self.assertEqual(r.stdout.count(", line header of 'Plan A',"), 2, r.stdout)
                # Every point's latitude and longitude is PROJ's of its beam (the simulator's check).
                self.assertEqual(len(re.findall(r'points, within 0\.000[0-5]\d*" of PROJ', r.stdout)), 2, r.stdout)
            for line in (1, 2):
                name = "Line %04d.%s" % (line, ext)
                path = os.path.join(self.results(out), name)
                published = 2 * pings[line]  # both heads
                if ext == "spd":
                    self.assertRegex(r.stdout, r"%s +\d+ bytes, %d pings" % (name, published))
                    continue
                if ext == "pro":
                    # A CAD project under exactly the name the host gave, a point per valid beam
                    # (the simulator's comparison of the project's points with the published beams).
                    self.assertRegex(r.stdout, r"%s +\d+ bytes, [1-9]\d* points, each the published accepted beam's "
                                               r"position\n" % name)
                    self.assertEqual(sorted(os.listdir(self.results(out))),
                                     ["Line 0001.pro", "Line 0001.res", "Line 0002.pro", "Line 0002.res"])
                    continue
                if ext == "fau":
                    self.assertEqual(len(read("fau", path)), published * 64, fmt)  # every point
                    continue
                if ext == "wsv":
                    lines = read("wsv", path)
                    count = int([v for v in lines if v.startswith("count=")][0][6:])
                    self.assertTrue(0 < count <= published * 64, count)
                    self.assertIn("xml=", lines)  # no descriptive file name in header mode 0
                    continue
                lines = read("text", path)
                header = [v for v in lines if v.startswith("SYSTEM ID")]
                self.assertEqual(len(header), 0 if fmt == 11 else 1, (fmt, lines[:3]))
                points = [v for v in lines if not v.startswith(("SYSTEM", "LINE", "SOL", "EOL", "ID", "UTC", "POS",
                                                                "ATT"))]
                if fmt == 1:
                    self.assertEqual(sum(1 for v in lines if v.startswith("ID ")), published)
                self.assertTrue(0 < len(points) <= published * 64)
                # The geographic format's latitude and longitude carry their hemisphere letters.
                fields = 6 if fmt == 11 else 7 if fmt == 9 else 5
                self.assertTrue(all(len(v.split()) == fields for v in points), (fmt, points[:2]))
                self.assertTrue(all(v.split()[-1 if fmt == 11 else -2] == "4000" for v in points))


    def test_a_second_survey_into_the_same_project_keeps_the_first_and_records_the_second(self):
        # A survey, then another one into the same project under the same line names: the first
        # survey's result and Spd2 files stay whole under names that say so, the second is
        # recorded and checked whole, and nothing was lost. Then a recording killed in its second
        # line, recorded again under its names: its finished line's result file, its Spd2 files
        # and its storage files are kept, and the new recording is whole.
        out = os.path.join(self.folder, "twice")
        r = run_simulator(out, "--seed", "5", "--epochs", "30", "--rate", "0")
        self.assertEqual(r.returncode, 0, r.stdout)
        folder = self.results(out)
        first = {name: file_bytes(os.path.join(folder, name)) for name in os.listdir(folder)}
        self.assertEqual(sorted(first), ["Line 0001.res", "Line 0001.spd2", "Line 0002.res", "Line 0002.spd2"])
        r = run_simulator(out, "--seed", "6", "--epochs", "30", "--rate", "0")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 0")
        self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", r.stdout)
        self.assertIn("28 pings published while recording, 28 recorded, 0 lost, 0 files failed", r.stdout)
        kept = kept_files(folder)
        self.assertEqual(sorted(kept), [("Line 0001", "earlier", ".res"), ("Line 0001", "earlier", ".spd2"),
                                        ("Line 0002", "earlier", ".res"), ("Line 0002", "earlier", ".spd2")])
        for (stem, _label, ext), paths in kept.items():
            self.assertEqual(len(paths), 1, paths)
            self.assertEqual(file_bytes(paths[0]), first[stem + ext], paths[0])
        # Files kept aside lose nothing: their notes are warnings, below the default log level, and
        # no line of the run is an error.
        self.assertNotIn("ERROR  : ", log_text(out))
        for name in ("Line 0001.res", "Line 0002.res"):
            self.assertNotEqual(file_bytes(os.path.join(folder, name)), first[name])
            result_files.read_result_file(os.path.join(folder, name))

        ipc = tempfile.mkdtemp(prefix="vexlo-e2e-ipc-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, ipc, True)
        out = os.path.join(self.folder, "killed-again")
        # 45 recorded epochs: the first line (20 + 20 epochs) is closed by the split, the second
        # is being recorded.
        r = run_simulator(out, "--epochs", "60", "--rate", "0", "--kill-driver-after", "45", "--ipc-dir", ipc)
        self.assertIn("driver killed", r.stdout)
        folder = self.results(out)
        killed = {name: file_bytes(os.path.join(folder, name)) for name in os.listdir(folder)}
        self.assertTrue({"Line 0001.res", "Line 0001.spd2", "Line 0002.spd2"} <= set(killed), sorted(killed))
        storage = sorted(n for n in killed if os.path.splitext(n)[1][1:] in result_files.KINDS)
        self.assertTrue(storage, sorted(killed))
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ipc-dir", ipc)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 0")
        self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", r.stdout)
        kept = kept_files(folder)
        for name in ["Line 0001.res", "Line 0001.spd2", "Line 0002.spd2"] + storage:
            stem, ext = os.path.splitext(name)
            label = "interrupted" if name in storage else "earlier"
            paths = kept.get((stem, label, ext), [])
            self.assertEqual(len(paths), 1, (name, sorted(kept)))
            self.assertEqual(file_bytes(paths[0]), killed[name], name)
            self.assertIn("  kept from an earlier run: %s" % os.path.basename(paths[0]), r.stdout)

    def test_two_hosts_into_one_project_leave_the_first_survey_whole(self):
        # Two hosts started into one project, the second while the first records: the second
        # host does not make the grid anew under the first one's driver, its driver refuses the
        # held project, and the first survey ends whole, grid included, with status 0.
        out = os.path.join(self.folder, "two-hosts")
        first, holder = self.recording_host(out, "--epochs", "300", "--seed", "3")
        second = run_simulator(out, "--epochs", "20", "--rate", "0", "--seed", "4")
        self.assertEqual(second.returncode, 1, second.stdout)
        self.assertIn("is being written by another process (%d); the host does not make it anew" % holder,
                      second.stdout)
        self.assertIn("is in use by another driver (process %d," % holder, second.stdout)
        rest, _ = first.communicate(timeout=120)
        self.assertEqual(first.returncode, 0, rest)
        self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", rest)
        self.assertIn("CHECK OK: the grid holds the recorded soundings", rest)
        self.assertNotIn("CHECK FAILED", rest)

    def test_a_second_driver_into_a_project_held_by_a_live_one_refuses_and_a_killed_holder_blocks_nobody(self):
        # Two hosts record into one project: the second one's driver finds the project held by
        # the first, names the project folder and the holder's process and ends with status 1
        # before it opens its log or its channel's objects or touches a file of the project (the
        # first one's live files are never taken for leftovers). The lock dies with its process: once the first driver
        # is killed, the next survey records as into a finished project, and keeps the killed
        # one's storage files.
        out = os.path.join(self.folder, "shared")
        project = os.path.join(out, "Project")
        folder = self.results(out)
        first_ipc = tempfile.mkdtemp(prefix="vexlo-e2e-ipc-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, first_ipc, True)
        host, holder = self.recording_host(out, "--epochs", "100000", "--rate", "50", "--ipc-dir", first_ipc)
        logs = sorted(os.path.join(base, n) for base, _dirs, names in os.walk(project) for n in names
                      if n.endswith(".log"))
        r, ipc = self.second_driver(out)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("brevolt: the project folder '%s' is in use by another driver (process %d, named in its lock "
                      "file '%s')" % (project, holder, os.path.join(project, ".brevolt.lock")), r.stderr)
        self.assertNotIn("Output was lost", r.stderr)
        self.assertEqual(os.listdir(ipc), [])
        self.assertFalse(process_gone(holder), "the first driver ended")
        self.assertEqual(kept_files(folder), {})
        self.assertEqual(sorted(os.path.join(base, n) for base, _dirs, names in os.walk(project) for n in names
                                if n.endswith(".log")), logs)
        left = result_files.storage_files(folder)
        self.assertEqual(sorted(left.values()), sorted(result_files.KINDS))

        # The holder killed, then its host (which would wait for it long), whose named-object
        # folder this test removes.
        os.kill(holder, signal.SIGKILL)
        deadline = time.monotonic() + 30.0
        while not process_gone(holder) and time.monotonic() < deadline:
            time.sleep(0.05)
        host.kill()
        host.communicate(timeout=60)
        r = run_simulator(out, "--epochs", "9", "--rate", "0")
        self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 0")
        self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", r.stdout)
        kept = kept_files(folder)
        for path, kind in left.items():
            stem, ext = os.path.splitext(os.path.basename(path))
            self.assertEqual(len(kept.get((stem, "interrupted", ext), [])), 1, (path, sorted(kept)))

    def test_whatever_is_done_to_the_lock_files_name_a_second_driver_stays_out_of_the_held_project(self):
        # While a survey records, a clean-up removes the project's lock file, or another puts a
        # file naming a process that has ended, a link, a FIFO or a socket at its name: each time
        # a second driver started into the project is refused with status 1 before it touches
        # anything (the project folder itself is what is locked), names the project and why the
        # holder cannot be named, and never names the ended process. The first survey ends whole
        # with status 0.
        out = os.path.join(self.folder, "lock-name")
        project = os.path.join(out, "Project")
        lock = os.path.join(project, ".brevolt.lock")
        host, holder = self.recording_host(out, "--epochs", "60", "--rate", "30")
        # The host held still while the second drivers start: its driver records on, live.
        host.send_signal(signal.SIGSTOP)
        self.addCleanup(lambda: host.poll() is None and host.send_signal(signal.SIGCONT))
        with open(lock) as f:
            self.assertEqual(f.read(), "%d\n" % holder)
        ended = subprocess.Popen(["true"])
        ended.wait()
        theirs = os.path.join(self.folder, "theirs.lock")
        with open(theirs, "w") as f:
            f.write("%d\n" % ended.pid)

        def plant_file(at):
            with open(at, "w") as f:
                f.write("%d\n" % ended.pid)

        cases = [("removed", lambda at: None, "could not be opened (No such file or directory)"),
                 ("a file naming an ended process", plant_file, "is not locked by a live process"),
                 ("a link", lambda at: os.symlink(theirs, at), "is a symbolic link, which is not followed"),
                 ("a FIFO", lambda at: os.mkfifo(at, 0o600), "is a FIFO, not a regular file"),
                 ("a socket", lambda at: plant_socket(at, self.folder), "is a socket, not a regular file")]
        for k, (what, plant, reason) in enumerate(cases):
            with self.subTest(what):
                if os.path.lexists(lock):
                    os.unlink(lock)
                plant(lock)
                r, ipc = self.second_driver(out, "second-%d" % k)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("brevolt: the project folder '%s' is in use by another driver (its process id could "
                              "not be read: '%s' %s): this driver records nothing into the project and ends"
                              % (project, lock, reason), r.stderr)
                self.assertNotIn(str(ended.pid), r.stderr)
                self.assertEqual(os.listdir(ipc), [])
                self.assertFalse(process_gone(holder), "the first driver ended")
        host.send_signal(signal.SIGCONT)
        with open(theirs) as f:
            self.assertEqual(f.read(), "%d\n" % ended.pid)
        rest, _ = host.communicate(timeout=120)
        self.assertEqual(host.returncode, 0, rest)
        self.assertRegex(rest, r"driver finished in [0-9.]+ s, exit status 0")
        self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", rest)
        self.assertIn("CHECK OK: the grid holds the recorded soundings", rest)
        self.assertNotIn("CHECK FAILED", rest)
        self.assertEqual(kept_files(self.results(out)), {})

    def test_a_socket_or_another_users_lock_file_at_the_start_is_no_reason_to_record_unheld(self):
        # A socket left at the lock file's name, or a lock file of another user with mode 0600
        # (a crew member's umask 077) that names a process that has ended: the driver that starts
        # into the project (without the superuser's override of file modes) still holds it and
        # names itself, and a second driver is refused naming that driver, never the ended one.
        # Another user's file needs the superuser to make.
        ended = subprocess.Popen(["true"])
        ended.wait()
        cases = [("socket", None)]
        if os.geteuid() == 0:
            cases.append(("another user's 0600 file", pwd.getpwnam("nobody").pw_uid))
        for k, (what, owner) in enumerate(cases):
            with self.subTest(what):
                out = os.path.join(self.folder, "left-%d" % k)
                project = os.path.join(out, "Project")
                lock = os.path.join(project, ".brevolt.lock")
                os.makedirs(project)
                if owner is None:
                    plant_socket(lock, self.folder)
                else:
                    with open(lock, "w") as f:
                        f.write("%d\n" % ended.pid)
                    os.chmod(lock, 0o600)
                    os.chown(lock, owner, owner)
                host, holder = self.recording_host(out, "--epochs", "60", "--rate", "30",
                                                   preexec_fn=without_permission_override)
                host.send_signal(signal.SIGSTOP)  # its driver records on, live
                self.addCleanup(lambda h=host: h.poll() is None and h.send_signal(signal.SIGCONT))
                r, ipc = self.second_driver(out, "second-%d" % k)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("brevolt: the project folder '%s' is in use by another driver (process %d, named in its "
                              "lock file '%s')" % (project, holder, lock), r.stderr)
                self.assertNotIn(str(ended.pid), r.stderr)
                self.assertEqual(os.listdir(ipc), [])
                host.send_signal(signal.SIGCONT)
                rest, _ = host.communicate(timeout=120)
                self.assertEqual(host.returncode, 0, rest)
                self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", rest)
                self.assertNotIn("CHECK FAILED", rest)

    def test_a_project_folder_swapped_for_a_link_to_another_live_project_takes_none_of_its_files(self):
        # Survey B records its second line (its host held still there, its driver live with the
        # line's storage files open). Survey A starts; once it records, its project folder is
        # renamed and a link to B's project put at its name. A's split and end make its second
        # line in the folder it holds, where that folder is now: B's live storage files are not
        # moved aside and B's result files not replaced. B ends whole with status 0. A's files
        # are whole where its folder went, but not where its host named them: its driver says
        # where they are and ends with status 1.
        out_b = os.path.join(self.folder, "B")
        host_b, _ = self.recording_host(out_b, "--epochs", "60", "--rate", "40")
        self.addCleanup(lambda: host_b.poll() is None and host_b.send_signal(signal.SIGCONT))
        results_b = self.results(out_b)
        deadline = time.monotonic() + 60.0
        while not os.path.exists(os.path.join(results_b, "Line 0002.Fix")) and time.monotonic() < deadline:
            time.sleep(0.02)
        host_b.send_signal(signal.SIGSTOP)
        self.assertTrue(os.path.exists(os.path.join(results_b, "Line 0002.Fix")))
        # B's driver assembles its first line's result file on its own after the split.
        live_b = ["Line 0001.res", "Line 0001.spd2"] + ["Line 0002." + ext for ext in result_files.KINDS] + \
                 ["Line 0002.spd2"]
        while sorted(os.listdir(results_b)) != sorted(live_b) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(sorted(os.listdir(results_b)), sorted(live_b))

        out_a = os.path.join(self.folder, "A")
        project_a = os.path.join(out_a, "Project")
        moved = os.path.join(out_a, "Moved")
        host_a, _ = self.recording_host(out_a, "--epochs", "45", "--rate", "30", "--seed", "7")
        os.rename(project_a, moved)
        os.symlink(os.path.join(out_b, "Project"), project_a)
        self.assertFalse(os.path.exists(os.path.join(moved, "Results", "Line 0002.Fix")), "A split too early")
        rest_a, _ = host_a.communicate(timeout=120)
        self.assertEqual(sorted(os.listdir(results_b)), sorted(live_b))
        host_b.send_signal(signal.SIGCONT)
        rest_b, _ = host_b.communicate(timeout=120)

        self.assertEqual(host_b.returncode, 0, rest_b)
        self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", rest_b)
        self.assertIn("CHECK OK: the grid holds the recorded soundings", rest_b)
        self.assertNotIn("CHECK FAILED", rest_b)
        self.assertEqual(kept_files(results_b), {})
        # A's host looks through the link and finds B's files; its driver's own report counts.
        self.assertRegex(rest_a, r"driver finished in [0-9.]+ s, exit status 1")
        self.assertIn("Output was lost: the files of '%s' are made in the project folder this driver holds, now at "
                      "'%s', not where the host named them: the project folder was moved, and its path leads "
                      "elsewhere" % (os.path.join(project_a, "Results", "Line 0002.res"), os.path.realpath(moved)),
                      rest_a)
        self.assertEqual(len(re.findall(r"Output was lost: ", rest_a)), 1, rest_a)
        results_a = os.path.join(moved, "Results")
        self.assertEqual(kept_files(results_a), {})
        for name in ("Line 0001.res", "Line 0002.res"):
            result_files.read_result_file(os.path.join(results_a, name))
        for name in ("Line 0001.spd2", "Line 0002.spd2"):
            r = subprocess.run([SIMULATOR, "--check-spd2", os.path.join(results_a, name)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout)

    def test_a_refused_spd2_file_or_cad_lock_is_lost_output(self):
        # Another user who may write the results folder plants a link to a file of his in the
        # place of this survey's Spd2 file, or of its CAD project's lock file: the link is not
        # followed (his file keeps its bytes, the link stays), and the output it kept from being
        # written is named as lost, so the run fails. The folder is opened and the link planted
        # once the host has checked the output folder (which refuses a folder of the run that
        # others may write, and another user's link in it) and before its driver starts.
        nobody = None
        if os.geteuid() == 0:
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                pass
            if nobody is not None:
                os.chmod(self.folder, 0o711)
        cases = [
            ("spd2", [], "Line 0001.spd2",
             r"Output was lost: Spd file '{0}/Line 0001\.spd2' could not be opened: '{0}/Line 0001\.spd2' is a "
             r"symbolic link, which is never followed"),
            ("cad", ["--dtm-format", "2"], "Line 0001.plk",
             r"Output was lost: Spd file '{0}/Line 0001\.pro' could not be closed whole: its lock file "
             r"'{0}/Line 0001\.plk' is a symbolic link, which is never followed"),
        ]
        for label, args, planted, lost in cases:
            out = os.path.join(self.folder, "planted-" + label)
            results = self.results(out)
            theirs = os.path.join(self.folder, "theirs-" + label)
            os.mkdir(theirs)
            target = os.path.join(theirs, "keep.txt")
            with open(target, "w") as f:
                f.write("12 host\nLocked for Read\n")
            if nobody is not None:
                os.chown(theirs, nobody.pw_uid, nobody.pw_gid)
                os.chown(target, nobody.pw_uid, nobody.pw_gid)
            link = os.path.join(results, planted)
            # The user's own results folder, open to others; the link made by the system's ln as
            # the other user (this build's programs may lie in a folder only its owner enters).
            step = "mkdir -p Project/Results && chmod 777 Project/Results && %sln -s %s %s" % (
                "runuser -u nobody -- " if nobody is not None else "", shlex.quote(target),
                shlex.quote(os.path.join("Project", "Results", planted)))
            r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16", *args,
                              driver=driver_wrapper(self.folder, step))
            self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 1", label)
            self.assertRegex(r.stdout, lost.format(re.escape(results)), label)
            self.assertRegex(r.stdout, r"\d+ failures? lost output; the driver ends with status 1", label)
            self.assertTrue(os.path.islink(link), label)
            self.assertEqual(file_bytes(target), b"12 host\nLocked for Read\n", label)
            self.assertEqual(os.listdir(theirs), ["keep.txt"], label)
            if label == "cad":
                self.assertFalse(os.path.exists(os.path.join(results, "Line 0001.pro")))
        # But what a driver killed in the middle of a save of the CAD project leaves (its lock file,
        # which no process holds any longer, and its temporary file cut short) is cleared by the
        # next survey, which saves the line's project, ends 0, and names both in its log at the
        # default log level (before, at the warnings' level, which it does not show, with the
        # log file then removed as unused).
        out = os.path.join(self.folder, "cad-killed-save")
        results = self.results(out)
        os.makedirs(results)
        ended = subprocess.Popen(["true"])
        ended.wait()
        with open(os.path.join(results, "Line 0001.plk"), "w") as f:
            f.write("%d %s\nLocked for Write\n" % (ended.pid, socket.gethostname()))
        temporary = os.path.join(results, "Line 0001.pro.tmp%d" % ended.pid)
        with open(temporary, "wb") as f:
            f.write(bytes(64) + b"half a project")
        r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                          "--dtm-format", "2")
        self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 0")
        self.assertTrue(os.path.isfile(os.path.join(results, "Line 0001.pro")), sorted(os.listdir(results)))
        self.assertEqual([n for n in os.listdir(results) if n.endswith(".plk") or ".tmp" in n], [])
        named = "CAD project '%s/Line 0001.pro': " % results
        log = log_text(out)
        self.assertIn(named + "the lock file '%s/Line 0001.plk' left by an interrupted save was taken over and removed"
                      % results, log)
        self.assertIn(named + "the temporary file '%s' of an interrupted save, cut short, was removed" % temporary, log)

    def test_a_surface_the_driver_cannot_record_into_is_lost_output(self):
        # The host made the survey's grid and its surface configuration; before the driver
        # starts, the project's Surfaces folder becomes read-only to it (no lock file can be
        # made), or the whole project folder is removed (the driver makes a new one, without
        # the host's surface). Each loses every sounding: named as lost output, the run fails.
        probe = os.path.join(self.folder, "read-only-probe")
        os.mkdir(probe, 0o555)
        try:
            tried = subprocess.run([sys.executable, "-c", "import sys; open(sys.argv[1] + '/x', 'w')", probe],
                                   preexec_fn=without_permission_override, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, timeout=60)
        except subprocess.SubprocessError as e:
            self.skipTest("the superuser's capabilities to override file modes cannot be dropped here: %s" % e)
        if tried.returncode == 0:
            self.skipTest("a read-only folder does not stop this user: %s" % tried.stdout)
        grid = os.path.join("{out}", "Project", "Surfaces", "Survey.grd5")
        xml = os.path.join("{out}", "Project", "Surfaces", "Survey.xml")
        cases = [
            ("read-only", "chmod 555 Project/Surfaces",
             r"ERROR +: The lock file '{lock}' of grid file '{grid}' could not be made \(Permission denied\)",
             r"Output was lost: grid file '{grid}' was not written: its lock file '{lock}' could not be made "
             r"\(Permission denied\)"),
            ("removed", "rm -rf Project",
             r"ERROR +: The grid file '{grid}' does not exist, nor its surface configuration '{xml}'",
             r"Output was lost: grid file '{grid}' does not exist, nor its surface configuration '{xml}'; no "
             r"sounding was binned into it"),
        ]
        for label, step, logged, lost in cases:
            out = os.path.join(self.folder, "surface-" + label)
            names = {"grid": re.escape(grid.format(out=out)), "xml": re.escape(xml.format(out=out)),
                     "lock": re.escape(grid.format(out=out) + ".lock")}
            r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                              driver=driver_wrapper(self.folder, step), preexec_fn=without_permission_override)
            surfaces = os.path.join(out, "Project", "Surfaces")
            if os.path.isdir(surfaces):
                os.chmod(surfaces, 0o755)  # for the clean-up
            self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 1", label)
            self.assertRegex(r.stdout, logged.format(**names), label)
            self.assertRegex(r.stdout, lost.format(**names), label)
            # Noted once, however often the recording opened the grid.
            self.assertEqual(len(re.findall(lost.format(**names), r.stdout)), 1, label)
            # The other output of the survey is whole.
            self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", r.stdout)

    def test_a_surface_configuration_cut_in_half_is_lost_output_and_left_as_it_was(self):
        # The host's Survey.xml is cut in half before the driver starts (a disk that filled, a
        # copy broken off): the grid's origin (and, into a surface grid, the closed Spd2 files'
        # entries) cannot be recorded in it. Each is logged naming the file and why it does not
        # read, and counted as lost output (status 1); the file keeps the bytes it had.
        xml = os.path.join("Project", "Surfaces", "Survey.xml")
        cut = 's=$(stat -c %%s %s); truncate -s $((s / 2)) %s; cp %s cut.xml' % (xml, xml, xml)
        for fmt in ("5", "14"):
            with self.subTest(dtm_format=fmt):
                out = os.path.join(self.folder, "cut-" + fmt)
                r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                                  "--dtm-format", fmt, driver=driver_wrapper(self.folder, cut))
                path = os.path.join(out, xml)
                grid = os.path.join(out, "Project", "Surfaces", "Survey.grd5")
                self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 1")
                why = re.escape("'%s' is not a surface configuration: its XML does not parse (line " % path) + \
                    r"\d+: [^)]*\); it is left as it was"
                self.assertRegex(r.stdout, r"ERROR +: The surface configuration of grid file '%s' was not updated with "
                                           r"the grid's origin: %s" % (re.escape(grid), why))
                self.assertRegex(r.stdout, r"Output was lost: the surface configuration of grid file '%s' was not "
                                           r"updated with the grid's origin: %s" % (re.escape(grid), why))
                if fmt == "14":
                    for line in ("Line 0001", "Line 0002"):
                        spd2 = os.path.join(out, "Project", "Results", line + ".spd2")
                        self.assertRegex(r.stdout, r"ERROR +: the surface configuration of grid file '%s' was not "
                                                   r"given '%s': %s" % (re.escape(grid), re.escape(spd2), why))
                self.assertEqual(file_bytes(path), file_bytes(os.path.join(out, "cut.xml")))
                self.assertIn("CHECK OK: every result and Spd2 file is whole and holds what was published", r.stdout)

    def test_a_link_planted_as_the_survey_grid_is_not_followed(self):
        # Another grid of the same user, and a link to it where this survey's grid belongs: the
        # host does not make the grid through it, the driver (still asked to record into it)
        # refuses it, logs why and counts the grid as lost output, so the run fails; the other
        # grid keeps its bytes.
        other = os.path.join(self.folder, "other")
        r = run_simulator(other, "--epochs", "6", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16")
        self.assertEqual(r.returncode, 0, r.stdout)
        target = os.path.join(other, "Project", "Surfaces", "Survey.grd5")
        with open(target, "rb") as f:
            before = f.read()
        out = os.path.join(self.folder, "linked")
        link = os.path.join(out, "Project", "Surfaces", "Survey.grd5")
        os.makedirs(os.path.dirname(link))
        os.symlink(target, link)
        r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16")
        self.assertNotEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 1")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertTrue(os.path.islink(link))
        self.assertIn("'%s' is a symbolic link, which is not followed" % link, log_text(out))

    def test_a_fifo_at_any_name_the_driver_opens_in_its_project_is_refused_without_a_wait(self):
        # Whoever may write the project folder plants a FIFO, before the driver starts, at a name
        # that the driver opens there (found by tracing a survey's file system calls): the log's
        # time-stamped name, the project's settings, its lock, each result, storage and Spd2
        # file, the grid and its surface configuration, the event database, the folders, the
        # geodetic resources it looks for. An open of a FIFO waits for its other end for good;
        # each run ends instead, and either loses nothing (every check of the simulator passes)
        # or fails with the FIFO named.
        strace = shutil.which("strace")
        if strace is None:
            if os.environ.get("VEXLO_ALLOW_MISSING_ORACLES") == "1":
                self.skipTest("strace (package strace) is missing")
            self.fail("strace (package strace) is missing")
        survey = ["--quiet", "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                  "--events", "3"]
        traced = os.path.join(self.folder, "traced")
        os.makedirs(os.path.join(self.folder, "trace"))
        prefix = os.path.join(self.folder, "trace", "t")
        # The leak checker cannot work under a tracer; the traced run checks no leak.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        r = subprocess.run([strace, "-ff", "-ttt", "-qq", "-y", "-e", "trace=%file,%process", "-o", prefix,
                            SIMULATOR, "--driver", DRIVER, "--output", traced] + survey,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300, env=env)
        self.assertEqual(r.returncode, 0, r.stdout)
        top = os.path.join(traced, "Project")
        names = traced_names.traced_names(prefix, os.path.basename(DRIVER), top)
        self.assertIsNotNone(names, "the trace holds no run of the driver")
        names = [os.path.relpath(n, traced) for n in names]
        log_name = re.compile(r"^(Project/LogFiles/Brevolt/Brevolt_)\d{8}_\d{6}\.log$")
        # What the driver must have opened for the trace to be whole.
        for expected in ("Project", "Project/.brevolt.lock", "Project/Survey.settings", "Project/Events.evdb",
                         "Project/Results/Line 0001.res", "Project/Results/Line 0002.spd2",
                         "Project/Surfaces/Survey.xml", "Project/Surfaces/Survey.grd5.lock"):
            self.assertIn(expected, names)
        self.assertTrue(any(log_name.match(n) for n in names), names)

        def planted_run(index, name):
            out = os.path.join(self.folder, "fifo-%d" % index)
            os.makedirs(out)
            stamped = log_name.match(name)
            if stamped:
                # The log is named by the second of the driver's start (UTC): FIFOs at the names
                # of the next half minute.
                step = ('mkdir -p Project/LogFiles/Brevolt; now=$(date -u +%%s); for k in $(seq 0 29); do '
                        'mkfifo "%s$(date -u -d @$((now+k)) +%%Y%%m%%d_%%H%%M%%S).log"; done' % stamped.group(1))
            else:
                step = "rm -rf %s; mkdir -p %s; mkfifo %s" % (
                    shlex.quote(name), shlex.quote(os.path.dirname(name) or "."), shlex.quote(name))
            wrapper = os.path.join(self.folder, "wrapper-%d" % index)
            os.makedirs(wrapper)
            try:
                run = run_simulator(out, *survey[1:], driver=driver_wrapper(wrapper, step), timeout=120)
            except subprocess.TimeoutExpired as e:
                text = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
                # The simulator was ended; a driver that still waits on the FIFO is ended too.
                for pid in re.findall(r"^driver pid (\d+)$", text, re.M):
                    try:
                        os.kill(int(pid), signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                return name, None, text
            return name, run.returncode, run.stdout

        with ThreadPoolExecutor(3) as pool:
            runs = list(pool.map(lambda item: planted_run(*item), enumerate(names)))
        for name, returncode, stdout in runs:
            with self.subTest(fifo=name):
                self.assertIsNotNone(returncode, "the run waited for good:\n%s" % stdout)
                status = re.search(r"driver finished in [0-9.]+ s, exit status (\d+)|driver ended with status (\d+)",
                                   stdout)
                self.assertIsNotNone(status, stdout)
                if int(status.group(1) or status.group(2)) == 0:
                    self.assertNotIn("CHECK FAILED", stdout)
                    self.assertEqual(returncode, 0, stdout)
                else:
                    named = "Brevolt_" if log_name.match(name) else os.path.basename(name)
                    self.assertTrue([line for line in stdout.splitlines()
                                     if named in line and ("ERROR" in line or line.startswith("brevolt:"))], stdout)

    def test_links_planted_for_the_surfaces_folder_or_its_configuration_are_not_followed(self):
        # Another user who may write the project folder replaces "Surfaces" with a link to
        # another survey's surfaces folder of the victim, or "Survey.xml" with a link to that
        # survey's configuration: the driver writes nothing through either, logs the refusal and
        # counts it as lost output (status 1); the other survey's files keep their bytes. The
        # folders are opened and the link planted once the host has checked the output folder
        # (which refuses a folder of the run that others may write, and another user's link in it)
        # and made the survey's grid, before its driver starts.
        other = os.path.join(self.folder, "other")
        r = run_simulator(other, "--epochs", "6", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16")
        self.assertEqual(r.returncode, 0, r.stdout)
        their_surfaces = os.path.join(other, "Project", "Surfaces")
        before = {n: open(os.path.join(their_surfaces, n), "rb").read() for n in os.listdir(their_surfaces)}
        # The folders on the way are passable to the other user, the project folder writable.
        os.chmod(self.folder, 0o711)
        for planted, target in (("Surfaces", their_surfaces),
                                (os.path.join("Surfaces", "Survey.xml"), os.path.join(their_surfaces, "Survey.xml"))):
            with self.subTest(planted=planted):
                out = os.path.join(self.folder, "planted-" + os.path.basename(planted))
                link = os.path.join(out, "Project", planted)
                inside = os.path.join("Project", planted)
                opened = " ".join(shlex.quote(f) for f in ("Project", os.path.dirname(inside)))
                as_other = ""
                if os.geteuid() == 0:
                    try:
                        pwd.getpwnam("nobody")
                    except KeyError:
                        self.skipTest("running as root, and there is no user nobody to plant the link as")
                    as_other = "runuser -u nobody -- "
                step = "chmod 777 %s && rm -rf %s && %sln -s %s %s" % (
                    opened, shlex.quote(inside), as_other, shlex.quote(target), shlex.quote(inside))
                r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                                  driver=driver_wrapper(self.folder, step))
                self.assertTrue(os.path.islink(link), r.stdout)
                self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 1")
                self.assertTrue(os.path.islink(link))
                if planted == "Surfaces":
                    self.assertIn("the folder '%s' is a symbolic link, which is never followed" % link, log_text(out))
                    self.assertRegex(r.stdout, r"Output was lost: grid file '[^']*Survey\.grd5' could not be opened: "
                                               r"the folder '[^']*' is a symbolic link")
                else:
                    self.assertIn("was not updated with the grid's origin: '%s' is a symbolic link, which is not "
                                  "followed" % link, log_text(out))
                    self.assertRegex(r.stdout, r"Output was lost: the surface configuration of grid file")
                after = {n: open(os.path.join(their_surfaces, n), "rb").read() for n in os.listdir(their_surfaces)}
                self.assertEqual(after, before)

    def test_paths_that_fill_the_host_path_fields_without_an_end_are_refused_and_fail_the_run(self):
        # An output folder of 255 bytes: the DTM file, the grid and the event database do not fit
        # the host's 260-byte path fields, and a host that copies them with strncpy leaves each
        # field filled without its end. The driver refuses each (a path cut to its field names
        # another file, here outside the output folder), logs it and ends with status 1; nothing
        # is written outside the output folder.
        parts, remaining = [], 255 - len(self.folder)
        while remaining > 0:
            step = min(200, remaining - 1)
            step -= 1 if remaining - (step + 1) == 1 else 0
            parts.append("d" * step)
            remaining -= step + 1
        out = os.path.join(self.folder, *parts)
        self.assertEqual(len(out.encode()), 255)
        os.environ["VEXLO_SIMULATOR_CUT_PATH_FIELDS"] = "1"
        try:
            r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                              "--events", "3")
        finally:
            del os.environ["VEXLO_SIMULATOR_CUT_PATH_FIELDS"]
        self.assertRegex(r.stdout, r"driver finished in [0-9.]+ s, exit status 1")
        for what in ("DTM file name", "grid file name"):
            self.assertRegex(r.stdout, r"Output was lost: The host's %s fills its 260-byte field without an end "
                                       r"\('/[^']*\.\.\.'\): the path is refused" % what)
        self.assertIn("Output was lost: The event database's path fills its 260-byte field without an end", r.stdout)
        # Nothing beside the output folder's own chain of folders.
        top = os.path.join(self.folder, parts[0])
        self.assertEqual(os.listdir(self.folder), [parts[0]])
        for base, dirs, files in os.walk(top):
            if len(base) < len(out):
                self.assertEqual((dirs, files), ([os.path.relpath(out, base).split(os.sep)[0]], []), base)

    def test_every_file_of_the_project_is_made_with_the_umask(self):
        # Every file the driver writes (and the host simulator, for the grid and its surface
        # configuration) is created 0666 less the umask, as other programs' files are; a driver
        # killed while recording leaves its storage files, its log and the grid's lock file too.
        def modes(out):
            found = {}
            for base, _dirs, names in os.walk(os.path.join(out, "Project")):
                for n in names:
                    found[os.path.relpath(os.path.join(base, n), out)] = os.lstat(os.path.join(base, n)).st_mode & 0o7777
            return found

        for mask in (0o000, 0o077):
            out = os.path.join(self.folder, "umask-%03o" % mask)
            r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                              "--events", "5", "--kill-driver-after", "25", preexec_fn=lambda m=mask: os.umask(m))
            self.assertIn("driver killed", r.stdout)
            found = modes(out)
            kinds = set(os.path.splitext(name)[1] for name in found)
            self.assertTrue({".res", ".spd2", ".Fix", ".Obs", ".Node", ".log", ".evdb", ".lock", ".grd5",
                             ".xml"} <= kinds, sorted(found))
            self.assertEqual({name: oct(mode) for name, mode in found.items() if mode != 0o666 & ~mask}, {},
                             "umask %03o" % mask)
        # The point files and the CAD projects of the DTM output likewise (a umask that takes
        # nothing away tells them from files made 0644).
        for fmt, ext in ((1, ".pts"), (2, ".pro")):
            out = os.path.join(self.folder, "umask-000-format-%d" % fmt)
            r = run_simulator(out, "--epochs", "12", "--rate", "0", "--ping-rate", "20", "--ping-beams", "16",
                              "--dtm-format", str(fmt), preexec_fn=lambda: os.umask(0))
            self.assertEqual(r.returncode, 0, r.stdout)
            found = modes(out)
            self.assertIn(ext, set(os.path.splitext(name)[1] for name in found), sorted(found))
            self.assertEqual({name: oct(mode) for name, mode in found.items() if mode != 0o666}, {}, fmt)

    def test_fired_events_reach_the_event_database(self):
        out = os.path.join(self.folder, "events")
        # 60 epochs and 2 paused ones; an event every 3 epochs from epoch 3 on: 20 events, each
        # written whatever the recording state (write mode 1).
        r = run_simulator(out, "--epochs", "60", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("20 fired events of 20", r.stdout)
        self.assertIn("CHECK OK: the event database holds every fired event", r.stdout)
        # Their WGS 84 positions and headings were checked against PROJ's conversion.
        self.assertIn("latitude and longitude (WGS 84) within", r.stdout)
        # The independent reader of the event database layout agrees.
        reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "events", "tests", "data",
                              "event_db.py")
        dump = subprocess.run([sys.executable, reader, "dump", os.path.join(out, "Project", "Events.evdb")],
                              stdout=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(dump.returncode, 0, dump.stdout)
        lines = dump.stdout.splitlines()
        self.assertIn("chain 7 1 records=20", lines)
        self.assertIn("chain 7 1000 records=1", lines)
        self.assertIn("chain 7 2000 records=1", lines)
        self.assertFalse([l for l in lines if l.startswith("broken chain") or l.startswith("last mismatch")])
        # A run into the folder of a killed survey counts its own events, not the earlier ones.
        killed = os.path.join(self.folder, "events-killed")
        r = run_simulator(killed, "--epochs", "60", "--rate", "0", "--events", "3", "--kill-driver-after", "30")
        self.assertIn("driver killed", r.stdout)
        r = run_simulator(killed, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertIn("10 fired events of 10", r.stdout)
        self.assertRegex(r.stdout, r"\d+ events of earlier runs in the same database, not counted")
        self.assertIn("CHECK OK: the event database holds every fired event", r.stdout)
        # A disk fault zeroed 270 bytes over the last event of the first survey: the next survey
        # into the project stores its events where they read back, names the repair, and ends 0.
        out = os.path.join(self.folder, "events-damaged")
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        database = os.path.join(out, "Project", "Events.evdb")
        dump = subprocess.run([sys.executable, reader, "dump", database], stdout=subprocess.PIPE, text=True,
                              timeout=60)
        last = max(int(l.split(" at=")[1].split()[0]) for l in dump.stdout.splitlines()
                   if l.startswith("record 7 1 "))
        with open(database, "r+b") as f:
            f.seek(last - 100)
            f.write(bytes(270))
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("10 fired events of 10", r.stdout)
        self.assertIn("CHECK OK: the event database holds every fired event", r.stdout)
        self.assertIn("The event database '%s' was damaged on disk: the chain of key (7, 1)" % database, r.stdout)
        dump = subprocess.run([sys.executable, reader, "dump", database], stdout=subprocess.PIPE, text=True,
                              timeout=60)
        self.assertEqual(dump.returncode, 0, dump.stdout)
        self.assertFalse([l for l in dump.stdout.splitlines()
                          if l.startswith("broken chain") or l.startswith("last mismatch")])

    def test_an_event_database_a_killed_or_damaged_run_left_is_repaired_and_every_loss_named(self):
        # A driver killed outright leaves the event database's directory as it was at the first
        # event (it is written at a new key and at a settings command only); a disk fault then
        # zeroes the header of an event behind that directory's last record. The next survey
        # finds the damage past the directory, joins the whole events behind it to the chain,
        # names the repair in its log at the default level, and ends 0. Before, the damage went
        # unseen and the events behind it fell off the chain. Then a power loss that kept the
        # file's size zeroes its last two records: they are cut off before the next survey's
        # events, so the file walks record by record again. And a file cut before the fired
        # events' first record loses their key: the next survey names it. Before, neither was
        # named, and the zeroed records stayed between the old events and the new.
        reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "events", "tests", "data",
                              "event_db.py")

        def dump(database):
            r = subprocess.run([sys.executable, reader, "dump", database], stdout=subprocess.PIPE, text=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout)
            return r.stdout.splitlines()

        def places(lines, key="7 1"):
            return [(int(l.split(" at=")[1].split()[0]), int(l.split(" length=")[1].split()[0]))
                    for l in lines if l.startswith("record %s " % key)]

        def chains_whole(lines):
            return [l for l in lines if l.startswith(("broken chain", "last mismatch"))]

        def walks_record_by_record(lines):
            return [l for l in lines if l.startswith(("record at", "record of length", "stray record"))]

        out = os.path.join(self.folder, "events-killed-damaged")
        database = os.path.join(out, "Project", "Events.evdb")
        r = run_simulator(out, "--epochs", "60", "--rate", "0", "--events", "3", "--kill-driver-after", "30")
        self.assertIn("driver killed", r.stdout)
        lines = dump(database)
        killed = places(lines)
        listed_last = int([l for l in lines if l.startswith("key 7 1 ")][0].split(" last=")[1].split()[0])
        behind = [at for at, _ in killed if at > listed_last]
        self.assertGreaterEqual(len(behind), 4, "the killed driver's directory is not stale: %s" % lines[:6])
        damaged = behind[-3]
        before = max(at for at, _ in killed if at < damaged)
        with open(database, "r+b") as f:
            f.seek(damaged)
            f.write(bytes(72))
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("10 fired events of 10", r.stdout)
        self.assertIn("CHECK OK: the event database holds every fired event", r.stdout)
        repair = ("The event database '%s' was damaged on disk: the chain of key (7, 1) was broken (record at offset "
                  "%d carries key (0, 0)): the record at offset %d now links to the whole records from offset %d; 1 "
                  "record, at offset %d, is left out" % (database, damaged, before, behind[-2], damaged))
        self.assertIn(repair, r.stdout)
        self.assertIn(repair, log_text(out))
        lines = dump(database)
        self.assertEqual(chains_whole(lines), [])
        self.assertIn("chain 7 1 records=%d" % (len(killed) - 1 + 10), lines)

        # The last two records of a survey's database zeroed whole, the file's size kept.
        out = os.path.join(self.folder, "events-zeroed-tail")
        database = os.path.join(out, "Project", "Events.evdb")
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        lines = dump(database)
        records = sorted(places(lines) + places(lines, "7 1000") + places(lines, "7 2000"))
        zeroed_from = records[-2][0]
        size = os.path.getsize(database)
        with open(database, "r+b") as f:
            f.seek(zeroed_from)
            f.write(bytes(size - zeroed_from))
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("10 fired events of 10", r.stdout)
        cut = ("The event database '%s' was damaged on disk: the %d bytes from offset %d to the end of the file hold "
               "no whole record (zeroed or damaged): they were cut off" % (database, size - zeroed_from, zeroed_from))
        self.assertIn(cut, r.stdout)
        self.assertIn(cut, log_text(out))
        lines = dump(database)
        self.assertEqual(chains_whole(lines) + walks_record_by_record(lines), [])
        self.assertIn("chain 7 1 records=%d" % (10 - 2 + 10), lines)

        # A file cut at the fired events' first record: their key is named as cut off.
        out = os.path.join(self.folder, "events-cut")
        database = os.path.join(out, "Project", "Events.evdb")
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        first = min(at for at, _ in places(dump(database)))
        os.truncate(database, first)
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertRegex(log_text(out), r"The event database '%s' was damaged on disk: the key \(7, 1\) lies past the "
                                        r"end of the file \(%d bytes\): its records, listed from offset %d to offset "
                                        r"\d+, were cut off with it" % (re.escape(database), first, first))
        self.assertIn("chain 7 1 records=10", dump(database))

    def test_a_survey_without_pings_logs_no_error_and_no_stray_diagnostics(self):
        out = os.path.join(self.folder, "nopings")
        r = run_simulator(out, "--epochs", "6", "--rate", "0", "--ping-rate", "0")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertNotIn("ERROR", log_text(out))
        self.assertNotIn("Encountered empty", r.stdout)

    def test_unknown_commands_are_acknowledged_and_a_second_init_does_not_double_the_setup(self):
        out = os.path.join(self.folder, "malformed")
        r = run_simulator(out, "--epochs", "6", "--rate", "0", "--malformed")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("unknown command codes acknowledged", r.stdout)
        summary = result_files.read_result_file(os.path.join(self.results(out), "Line 0001.res"))
        # The simulated survey: 4 observations (240 bytes each), 3 nodes (128), 4 systems (776),
        # 1 vessel (384), each list once although CMD_INIT came twice.
        self.assertEqual(summary["definition_lengths"], {40: 4 * 240, 38: 3 * 128, 43: 4 * 776, 5: 384})
        # Records larger than their kinds are cut to them (the simulator checked the counts) and
        # reported in the driver's log.
        logs = []
        for base, _dirs, names in os.walk(out):
            logs += [os.path.join(base, n) for n in names if n.endswith(".log")]
        text = "".join(open(p, errors="replace").read() for p in logs)
        self.assertIn("node result records are 600 bytes", text)
        self.assertIn("observation result records are 64 bytes", text)

    def test_driver_killed_while_recording_leaves_readable_storage_and_a_new_run_works(self):
        ipc = tempfile.mkdtemp(prefix="vexlo-e2e-ipc-", dir="/dev/shm")
        try:
            out = os.path.join(self.folder, "killed")
            r = run_simulator(out, "--epochs", "60", "--rate", "0", "--kill-driver-after", "15", "--ipc-dir", ipc)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn("driver killed", r.stdout)
            # The killed recording's Spd2 file opens with the first pings handed to it.
            self.assertRegex(r.stdout, r"Spd2 file after the kill: [1-9][0-9]* of [0-9]+ pings")
            # The grid the driver was updating opens.
            self.assertIn("Grid file after the kill: opens", r.stdout)
            self.assertNotIn("CHECK FAILED", r.stdout)
            left = result_files.storage_files(self.results(out))
            self.assertEqual(sorted(kind for kind in left.values()), sorted(result_files.KINDS))
            for path, kind in left.items():
                with open(path, "rb") as f:
                    result_files.check_storage_links(f.read(), kind)
            # A new run on the same named-object folder is not blocked by anything the killed one held.
            again = os.path.join(self.folder, "again")
            r = run_simulator(again, "--epochs", "9", "--rate", "0", "--ipc-dir", ipc)
            self.assertEqual(r.returncode, 0, r.stdout)
        finally:
            shutil.rmtree(ipc, ignore_errors=True)

    def test_a_new_relative_ipc_folder_is_private_and_found_by_the_driver(self):
        # The driver runs in the output folder; the simulator runs here and names the folder
        # relative to itself.
        r = run_simulator(os.path.join(self.folder, "relative"), "--epochs", "6", "--rate", "0", "--ipc-dir",
                          "new-ipc", cwd=self.folder)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(os.stat(os.path.join(self.folder, "new-ipc")).st_mode & 0o777, 0o700)

    def test_host_killed_mid_survey_driver_finishes_files_and_exits(self):
        # A killed host cannot remove its named-object folder: give it one this test removes.
        ipc = tempfile.mkdtemp(prefix="vexlo-e2e-ipc-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, ipc, True)
        out = os.path.join(self.folder, "orphan")
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", out, "--quiet", "--epochs", "100000", "--rate", "50",
               "--ipc-dir", ipc]
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = driver_pid_line(host)
        self.assertTrue(line.startswith("driver pid "), line)
        driver_pid = int(line.split()[2])
        self.assertTrue(wait_for_recording(out))
        time.sleep(0.5)
        host.send_signal(signal.SIGKILL)
        host.wait()
        host.stdout.close()
        deadline = time.monotonic() + 5.0
        while not process_gone(driver_pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(process_gone(driver_pid), "the driver outlived its host")
        folder = self.results(out)
        self.assertEqual(sorted(os.listdir(folder)), ["Line 0001.res", "Line 0001.spd2"])
        result_files.read_result_file(os.path.join(folder, "Line 0001.res"))
        # The Spd2 file was closed whole, with the pings that were in flight.
        r = subprocess.run([SIMULATOR, "--check-spd2", os.path.join(folder, "Line 0001.spd2")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout, r": [1-9][0-9]* pings, [1-9][0-9]* node samples, [1-9][0-9]* fixes")

    def test_a_project_folder_removed_mid_survey_names_every_file_it_lost(self):
        # The project folder removed while the first line is recorded: the files the driver had
        # open go with it, though every write into them succeeds. The run fails, and its list of
        # lost output names each of them: the line's result file, its Spd2 file with the pings
        # the simulator published into it (none of which any file holds), and the event
        # database with its fired events. The next line's files are lost as well, named with
        # their cause: the folder the driver held is gone, and a folder made anew at its path
        # would be no folder the driver holds (another driver may take it), so none is made.
        out = os.path.join(self.folder, "removed")
        project = os.path.join(out, "Project")
        # 45 epochs at 10 a second: the first line is recorded until epoch 30 (the split).
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", out, "--quiet", "--epochs", "45", "--rate", "10",
               "--ping-rate", "20", "--ping-beams", "16", "--events", "5"]
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: host.poll() is None and host.kill())
        self.assertTrue(wait_for_recording(out))
        time.sleep(0.5)
        shutil.rmtree(project, ignore_errors=True)
        stdout, _ = host.communicate(timeout=120)
        self.assertRegex(stdout, r"driver finished in [0-9.]+ s, exit status 1")
        lost = re.search(r"Spd2 files: \d+ checked, \d+ pings published while recording, \d+ recorded, (\d+) lost",
                         stdout)
        self.assertIsNotNone(lost, stdout)
        spd2 = os.path.join(project, "Results", "Line 0001.spd2")
        first = re.search(r"Output was lost: Spd file '%s' was removed \(the file or its folder\) while it was "
                          r"recorded: the (\d+) pings written to it are lost" % re.escape(spd2), stdout)
        self.assertIsNotNone(first, stdout)
        # The rest of the published pings were the second line's.
        self.assertTrue(0 < int(first.group(1)) < int(lost.group(1)), (first.group(1), lost.group(1)))
        gone = "Unable to create the folder '%s': No such file or directory" % os.path.join(project, "Results")
        self.assertIn("Output was lost: Spd file '%s' could not be opened: %s"
                      % (os.path.join(project, "Results", "Line 0002.spd2"), gone), stdout)
        self.assertIn("Output was lost: the result files of '%s' could not be opened (%s)"
                      % (os.path.join(project, "Results", "Line 0002.res"), gone), stdout)
        self.assertFalse(os.path.lexists(project))
        self.assertRegex(stdout, r"Output was lost: the event database '%s' was removed \(the file or its folder\) "
                                 r"while it was open: the [1-9]\d* fired events written to it since it was opened "
                                 r"are lost" % re.escape(os.path.join(project, "Events.evdb")))
        self.assertIn("Output was lost: the result file '%s' could not be made; its storage files '%s' ("
                      % (os.path.join(project, "Results", "Line 0001.res"),
                         os.path.join(project, "Results", "Line 0001.Fix")), stdout)
        self.assertNotIn("none of its records reached its storage files", stdout)

    def test_a_huge_record_size_in_the_settings_costs_the_driver_no_memory(self):
        out = os.path.join(self.folder, "huge")
        r = run_simulator(out, "--epochs", "6", "--rate", "0", "--huge-name-records")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("CHECK OK", r.stdout)
        line = [l for l in r.stdout.splitlines() if l.startswith("driver peak memory after CMD_INIT")]
        self.assertEqual(len(line), 1, r.stdout)
        kb = int(line[0].split(":")[1].split()[0])
        # A driver of this build needs tens of MB; a name buffer sized by the record size, 2 GiB.
        self.assertGreater(kb, 0)
        self.assertLess(kb, 512 * 1024, line[0])

    def test_a_project_folder_that_cannot_be_made_is_reported_with_its_cause(self):
        out = os.path.join(self.folder, "no-project")
        os.makedirs(out)
        with open(os.path.join(out, "Project"), "w") as f:
            f.write("a file where the project folder belongs")
        r = run_simulator(out, "--epochs", "6", "--rate", "0")
        self.assertNotEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"log file '[^']*' could not be opened: Unable to create the folder '[^']*Project': "
                                   r"Not a directory")
        self.assertRegex(r.stdout, r"Unable to create the folder '[^']*Project': Not a directory")
        self.assertNotIn("No such file or directory", r.stdout)
        # Nothing the run should have written is there: the driver says what was lost and fails.
        self.assertIn("exit status 1", r.stdout)
        self.assertRegex(r.stdout, r"Output was lost: the result files of '[^']*Line 0001\.res' could not be opened")
        self.assertRegex(r.stdout, r"Output was lost: the log file '[^']*' could not be opened")
        self.assertRegex(r.stdout, r"\d+ failures? lost output; the driver ends with status 1")

    def test_a_folder_in_the_result_files_place_is_named_and_fails_the_run(self):
        out = os.path.join(self.folder, "folder-at-res")
        os.makedirs(os.path.join(out, "Project", "Results", "Line 0001.res"))
        r = run_simulator(out, "--epochs", "10", "--rate", "0")
        # The driver names the folder in the way and ends with status 1; the simulator reports
        # the file it could not read instead of ending by an exception.
        self.assertIn("exit status 1", r.stdout)
        self.assertRegex(r.stdout, r"'[^']*Line 0001\.res' is a folder, which is in the way")
        self.assertRegex(r.stdout, r"Output was lost: the result file '[^']*Line 0001\.res' could not be made")
        self.assertNotIn("terminate called", r.stdout)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertTrue(os.path.isdir(os.path.join(out, "Project", "Results", "Line 0001.res")))

    def test_a_read_only_results_folder_fails_the_run(self):
        # The simulator refuses an output folder it cannot write itself; a results folder of the
        # project that the driver cannot write is the driver's to report.
        out = os.path.join(self.folder, "read-only")
        results = os.path.join(out, "Project", "Results")
        os.makedirs(results)
        as_user = None
        programs = None
        if os.geteuid() == 0:
            # Permissions do not stop the superuser: the survey runs as the unprivileged user
            # nobody, for whom the folders on the way must be passable and the rest writable. It
            # runs copies of the programs that it can reach wherever the clone lies.
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("running as root, and there is no user nobody to run the survey as")
            copies, simulator, driver = programs_for_other_user(SIMULATOR, DRIVER)
            self.addCleanup(shutil.rmtree, copies)
            programs = (simulator, driver)

            def as_user():
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
            os.chmod(self.folder, 0o711)
            for base, dirs, _names in os.walk(out):
                os.chown(base, nobody.pw_uid, nobody.pw_gid)
            probe = subprocess.run([simulator, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   timeout=60, preexec_fn=as_user)
            if probe.returncode != 0:
                self.skipTest("running as root, and the user nobody cannot run this build's simulator: " +
                              probe.stdout[-200:])
        # Left empty by the run, it goes with the test's folder.
        os.chmod(results, 0o555)
        r = run_simulator(out, "--epochs", "6", "--rate", "0", preexec_fn=as_user, programs=programs)
        self.assertIn("driver finished", r.stdout)
        self.assertIn("exit status 1", r.stdout)
        self.assertRegex(r.stdout, r"Output was lost: the result files of '[^']*' could not be opened")
        self.assertIn("Permission denied", r.stdout)
        self.assertEqual(os.listdir(results), [])

    def test_links_planted_in_the_project_are_refused_and_fail_the_run(self):
        # A project folder others may write to: links to a folder of another user's for the
        # results and the logs, and one to another file for the event database.
        out = os.path.join(self.folder, "planted")
        project = os.path.join(out, "Project")
        theirs = os.path.join(self.folder, "theirs")
        os.makedirs(project)
        os.makedirs(theirs)
        with open(os.path.join(theirs, "notes.txt"), "w") as f:
            f.write("theirs")
        for name in ("Results", "LogFiles"):
            os.symlink(theirs, os.path.join(project, name))
        os.symlink(os.path.join(theirs, "notes.txt"), os.path.join(project, "Events.evdb"))
        r = run_simulator(out, "--epochs", "6", "--rate", "0", "--events", "2")
        self.assertIn("exit status 1", r.stdout)
        for name in ("Results", "LogFiles"):
            self.assertIn("the folder '%s' is a symbolic link, which is never followed" % os.path.join(project, name),
                          r.stdout)
        self.assertRegex(r.stdout, r"Output was lost: the result files of '[^']*Line 0001\.res' could not be opened")
        self.assertRegex(r.stdout, r"Output was lost: Spd file '[^']*Line 0001\.spd2' could not be opened")
        self.assertRegex(r.stdout, r"Output was lost: the log file '[^']*' could not be opened")
        self.assertIn("Output was lost: the event database '%s' could not be opened (it is a symbolic link, which is "
                      "never followed); fired events were dropped" % os.path.join(project, "Events.evdb"), r.stdout)
        # The event database's failure is logged once, as an error.
        self.assertEqual(len(re.findall(r"ERROR +: The event database '[^']*' could not be opened", r.stdout)), 1,
                         r.stdout)
        self.assertEqual(os.listdir(theirs), ["notes.txt"])
        with open(os.path.join(theirs, "notes.txt")) as f:
            self.assertEqual(f.read(), "theirs")

    def test_start_up_failures_are_reported_and_end_with_a_failure_status(self):
        # The driver alone, as a host would start it, with channels it cannot open.
        blocked_file = os.path.join(self.folder, "not-a-folder")
        with open(blocked_file, "w") as f:
            f.write("x")
        open_folder = os.path.join(self.folder, "open-to-all")
        os.mkdir(open_folder)
        os.chmod(open_folder, 0o777)
        link = os.path.join(self.folder, "link-to-folder")
        private = os.path.join(self.folder, "private")
        os.mkdir(private, 0o700)
        os.symlink(private, link)
        cases = [
            ({}, "Prefix"),
            ({"Prefix": "00000001_0000", "VEXLO_IPC_DIR": blocked_file}, "could not be opened"),
            ({"Prefix": "00000001_0000", "VEXLO_IPC_DIR": open_folder}, "could not be opened"),
            ({"Prefix": "00000001_0000", "VEXLO_IPC_DIR": link}, "could not be opened"),
            ({"Prefix": "P" * 250, "VEXLO_IPC_DIR": private}, "could not be opened"),
        ]
        for extra, cause in cases:
            env = {k: v for k, v in os.environ.items() if k not in ("Prefix", "VEXLO_IPC_DIR")}
            env.update({"VEXLO_SETTINGS_DIR": os.path.join(self.folder, "settings"),
                        "LOCALAPPDATA": os.path.join(self.folder, "appdata"), "HOME": self.folder})
            env.update(extra)
            r = subprocess.run([DRIVER, "1"], env=env, cwd=self.folder, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, (extra, r.stderr))
            self.assertIn(cause, r.stderr, extra)
            self.assertNotIn("AddressSanitizer", r.stderr, extra)

    def test_a_driver_whose_host_never_answers_ends_and_removes_its_named_objects(self):
        # The driver alone with a channel that names no host: a made-up name, a process that is
        # no host (init), a process that does not exist. It waits the given time (30 s unless
        # set) for a command or the host's settings, then ends with the cause and status 1, and
        # the named objects it made are gone. (The event database's lock file, which other
        # processes of the user may hold, is no named object and stays.)
        for prefix in ("NoSuchHost_0000", "00000001_0000", "7FFFFFF0_0000"):
            ipc = os.path.join(self.folder, "ipc-" + prefix)
            os.mkdir(ipc, 0o700)
            env = {k: v for k, v in os.environ.items() if k not in ("Prefix", "VEXLO_IPC_DIR")}
            env.update({"VEXLO_SETTINGS_DIR": os.path.join(self.folder, "settings"),
                        "LOCALAPPDATA": os.path.join(self.folder, "appdata"), "HOME": self.folder,
                        "Prefix": prefix, "VEXLO_IPC_DIR": ipc, "VEXLO_HOST_WAIT_SECONDS": "1"})
            r = subprocess.run([DRIVER, "1"], env=env, cwd=self.folder, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, (prefix, r.stderr))
            self.assertIn('No host answered on the channel "%s"' % prefix, r.stderr)
            self.assertNotIn("AddressSanitizer", r.stderr, prefix)
            self.assertEqual(sorted(os.listdir(ipc)), ["dblock-EVENT_DBLOCK_MTX"], prefix)
        # A wait that is no number of seconds is refused with the reason (the default then holds).
        env.update({"VEXLO_HOST_WAIT_SECONDS": "soon", "Prefix": "7FFFFFF0_0000"})
        r = subprocess.run([DRIVER, "1"], env=env, cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        self.assertIn('VEXLO_HOST_WAIT_SECONDS="soon" is not a number of seconds', r.stderr)
        self.assertEqual(r.returncode, 1)

    def test_a_stop_signal_ends_the_driver_with_a_log_line_and_without_its_named_objects(self):
        # SIGTERM, SIGINT and SIGHUP while the driver waits for its host: it names the signal,
        # removes its named objects (the event lock file stays by design, as when no host
        # answers) and ends by the signal, as its parent expects of a process it signalled.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            name = signal.Signals(number).name
            ipc = os.path.join(self.folder, "ipc-" + name)
            os.mkdir(ipc, 0o700)
            env = {k: v for k, v in os.environ.items() if k not in ("Prefix", "VEXLO_IPC_DIR")}
            env.update({"VEXLO_SETTINGS_DIR": os.path.join(self.folder, "settings"),
                        "LOCALAPPDATA": os.path.join(self.folder, "appdata"), "HOME": self.folder,
                        "Prefix": "NoSuchHost_0000", "VEXLO_IPC_DIR": ipc, "VEXLO_HOST_WAIT_SECONDS": "120"})
            driver = subprocess.Popen([DRIVER, "1"], env=env, cwd=self.folder, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
            # Waiting: its named objects are there (made after the signals were blocked).
            deadline = time.monotonic() + 60.0
            while len(os.listdir(ipc)) <= 10 and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertGreater(len(os.listdir(ipc)), 10, name)
            driver.send_signal(number)
            _out, err = driver.communicate(timeout=60)
            self.assertEqual(driver.returncode, -number, (name, err))
            self.assertIn("The driver was asked to end by %s" % name, err)
            self.assertNotIn("AddressSanitizer", err, name)
            self.assertEqual(sorted(os.listdir(ipc)), ["dblock-EVENT_DBLOCK_MTX"], name)
        # While recording: the result file is assembled whole, the log names the signal.
        out = os.path.join(self.folder, "signalled")
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", out, "--quiet", "--epochs", "100000", "--rate", "50"]
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = driver_pid_line(host)
        self.assertTrue(line.startswith("driver pid "), line)
        self.assertTrue(wait_for_recording(out))
        time.sleep(0.5)
        os.kill(int(line.split()[2]), signal.SIGTERM)
        rest, _ = host.communicate(timeout=60)
        self.assertIn("driver ended with status 143", rest)
        self.assertIn("The driver was asked to end by SIGTERM: finishing the result files", log_text(out))
        folder = self.results(out)
        self.assertEqual(sorted(os.listdir(folder)), ["Line 0001.res", "Line 0001.spd2"])
        result_files.read_result_file(os.path.join(folder, "Line 0001.res"))

    def test_a_stop_signal_in_the_pass_that_ends_the_loop_still_ends_the_driver_by_it(self):
        # The driver is held stopped while its host goes and a SIGTERM arrives: when it runs on,
        # one pass of its loop finds the host gone (which ends the loop, the files finished) and
        # takes the signal. It still ends by the signal, with the signal named in its log. This
        # test adopts the orphaned driver (a child subreaper) to see how it ended.
        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_child_subreaper = 36
        if libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0) != 0:
            self.skipTest("cannot become a child subreaper: %s" % os.strerror(ctypes.get_errno()))
        self.addCleanup(libc.prctl, pr_set_child_subreaper, 0, 0, 0, 0)
        ipc = tempfile.mkdtemp(prefix="vexlo-e2e-ipc-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, ipc, True)
        out = os.path.join(self.folder, "signal-as-host-goes")
        # A slow host: the driver is stopped while it waits between commands, and finds the host
        # gone in the pass that takes the signal (stopped in the middle of a pass, it takes the
        # signal first, and ends by it as well).
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", out, "--quiet", "--epochs", "100000", "--rate", "2",
               "--ipc-dir", ipc]
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = driver_pid_line(host)
        self.assertTrue(line.startswith("driver pid "), line)
        driver_pid = int(line.split()[2])
        self.assertTrue(wait_for_recording(out))
        time.sleep(0.5)
        os.kill(driver_pid, signal.SIGSTOP)
        host.send_signal(signal.SIGKILL)
        host.wait()
        host.stdout.close()
        os.kill(driver_pid, signal.SIGTERM)
        # Past the driver's look at its host (every 0.2 s).
        time.sleep(0.5)
        os.kill(driver_pid, signal.SIGCONT)
        deadline = time.monotonic() + 60.0
        status = None
        while status is None and time.monotonic() < deadline:
            pid, status = os.waitpid(driver_pid, os.WNOHANG)
            if pid == 0:
                status = None
                time.sleep(0.05)
        self.assertIsNotNone(status, "the driver did not end")
        log = log_text(out)
        self.assertIn("The driver was asked to end by SIGTERM", log)
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM, (status, log[-2000:]))
        folder = self.results(out)
        self.assertEqual(sorted(os.listdir(folder)), ["Line 0001.res", "Line 0001.spd2"])
        result_files.read_result_file(os.path.join(folder, "Line 0001.res"))

    def test_a_crashing_driver_leaves_a_crash_log_and_a_failure_status(self):
        out = os.path.join(self.folder, "crash")
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", out, "--quiet", "--epochs", "100000", "--rate", "50"]
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = driver_pid_line(host)
        self.assertTrue(line.startswith("driver pid "), line)
        self.assertTrue(wait_for_recording(out))
        os.kill(int(line.split()[2]), signal.SIGSEGV)
        rest, _ = host.communicate(timeout=60)
        self.assertNotEqual(host.returncode, 0)
        status = [l for l in rest.splitlines() if l.startswith("driver ended with status")]
        self.assertEqual(len(status), 1, rest)
        self.assertNotEqual(int(status[0].split()[-1]), 0)
        crash_folder = os.path.join(out, "appdata", "VEXLO", "CrashDumps", "brevolt")
        self.assertTrue(os.path.isdir(crash_folder) and os.listdir(crash_folder), "no crash log")


def load_tests(loader, tests, pattern):
    return part_of(loader, tests, EndToEnd)


if __name__ == "__main__":
    SIMULATOR, DRIVER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
