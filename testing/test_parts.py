"""One part of a unittest suite, so that CTest runs a long suite as several tests side by side.

With the environment variable VEXLO_E2E_PART=i/n, a test module's `load_tests` hands back the
i-th of n parts of a test case class: every n-th test by name, from the i-th. Without it, every
test. Each part then stays well inside its CTest time limit on two busy cores.
"""

import os
import unittest


def part_of(loader, tests, case_class):
    """The tests of `case_class` in this run's part (VEXLO_E2E_PART), or `tests` when unset."""
    part = os.environ.get("VEXLO_E2E_PART", "")
    if not part:
        return tests
    index, count = (int(v) for v in part.split("/"))
    suite = unittest.TestSuite()
    for k, name in enumerate(sorted(loader.getTestCaseNames(case_class))):
        if k % count == index:
            suite.addTest(case_class(name))
    return suite
