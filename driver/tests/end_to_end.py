"""End-to-end tests of the driver with the host simulator: a whole survey, the driver killed
while recording, the host killed mid-survey, and unknown commands. The result files are read
by the independent reader in data/result_files.py.

Usage: end_to_end.py SIMULATOR DRIVER (the test's CTest command passes both)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "data"))
import result_files  # noqa: E402

SIMULATOR = None
DRIVER = None


def run_simulator(output, *args, timeout=120):
    cmd = [SIMULATOR, "--driver", DRIVER, "--output", output, "--quiet"] + list(args)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, text=True)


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


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brevolt-e2e-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def results(self, output):
        return os.path.join(output, "Project", "Results")

    def test_survey_writes_whole_result_files_and_nothing_else(self):
        out = os.path.join(self.folder, "survey")
        r = run_simulator(out, "--epochs", "60", "--rate", "0", "--seed", "7")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("CHECK OK", r.stdout)
        folder = self.results(out)
        self.assertEqual(sorted(os.listdir(folder)), ["Line 0001.res", "Line 0002.res"])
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

    def test_multibeam_pings_are_published_beside_the_epochs(self):
        out = os.path.join(self.folder, "pings")
        # 30 epochs and 2 paused ones of 0.1 s each at 50 pings per second and head.
        r = run_simulator(out, "--epochs", "30", "--rate", "0", "--ping-rate", "50", "--ping-beams", "64",
                          "--ping-heads", "2")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("published 160 pings of 64 beams on 2 head(s) into MBE_Results", r.stdout)
        self.assertIn("CHECK OK", r.stdout)
        for bad in (["--ping-beams", "1025"], ["--ping-heads", "3"], ["--ping-rate", "-1"]):
            r = run_simulator(os.path.join(self.folder, "bad"), "--epochs", "3", *bad)
            self.assertEqual(r.returncode, 2, bad)

    def test_fired_events_reach_the_event_database(self):
        out = os.path.join(self.folder, "events")
        # 60 epochs and 2 paused ones; an event every 3 epochs from epoch 3 on: 20 events, each
        # written whatever the recording state (write mode 1).
        r = run_simulator(out, "--epochs", "60", "--rate", "0", "--events", "3")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("20 fired events of 20", r.stdout)
        self.assertIn("CHECK OK: the event database holds every fired event", r.stdout)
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

    def test_unknown_commands_are_acknowledged_and_a_second_init_does_not_double_the_setup(self):
        out = os.path.join(self.folder, "malformed")
        r = run_simulator(out, "--epochs", "6", "--rate", "0", "--malformed")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("unknown command codes acknowledged", r.stdout)
        summary = result_files.read_result_file(os.path.join(self.results(out), "Line 0001.res"))
        # The simulated survey: 3 observations (240 bytes each), 3 nodes (128), 3 systems (776),
        # 1 vessel (384), each list once although CMD_INIT came twice.
        self.assertEqual(summary["definition_lengths"], {40: 3 * 240, 38: 3 * 128, 43: 3 * 776, 5: 384})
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

    def test_host_killed_mid_survey_driver_finishes_files_and_exits(self):
        # A killed host cannot remove its named-object folder: give it one this test removes.
        ipc = tempfile.mkdtemp(prefix="vexlo-e2e-ipc-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, ipc, True)
        out = os.path.join(self.folder, "orphan")
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", out, "--quiet", "--epochs", "100000", "--rate", "50",
               "--ipc-dir", ipc]
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = host.stdout.readline()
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
        self.assertEqual(os.listdir(folder), ["Line 0001.res"])
        result_files.read_result_file(os.path.join(folder, "Line 0001.res"))

    def test_a_crashing_driver_leaves_a_crash_log_and_a_failure_status(self):
        out = os.path.join(self.folder, "crash")
        cmd = [SIMULATOR, "--driver", DRIVER, "--output", out, "--quiet", "--epochs", "100000", "--rate", "50"]
        host = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = host.stdout.readline()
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


if __name__ == "__main__":
    SIMULATOR, DRIVER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
