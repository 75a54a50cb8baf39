"""Programs of the build that another user can run, whatever folder the clone lies in.

Tests that run as root reach permission faults by running a program as an unprivileged user
(nobody), who may not pass the folders above the clone (a clone in a folder of mode 0700, such as
one made by mktemp -d or root's home folder). The copies made here lie below the system's
temporary folder and keep the build's layout that the programs rely on: the simulator with its
grid writer script beside it, the driver two folders up from it (driver/), and the driver's data
in share/ beside the driver's folder.
"""

import os
import shutil
import tempfile


def _place(source, target):
    """A hard link where the file system allows one (no copy of a large program), else a copy."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def programs_for_other_user(simulator, driver):
    """(folder, simulator, driver): copies in a new folder that every user may pass and read.

    The caller removes the folder (shutil.rmtree) when done."""
    folder = tempfile.mkdtemp(prefix='vexlo_programs_')
    os.chmod(folder, 0o755)
    sim_dir = os.path.dirname(os.path.abspath(simulator))
    sim_copy = os.path.join(folder, 'tools', 'host_simulator', os.path.basename(simulator))
    _place(os.path.abspath(simulator), sim_copy)
    script = os.path.join(sim_dir, 'make_grid.py')
    if os.path.exists(script):
        _place(script, os.path.join(os.path.dirname(sim_copy), 'make_grid.py'))
    drv_dir = os.path.dirname(os.path.abspath(driver))
    drv_copy = os.path.join(folder, 'driver', os.path.basename(driver))
    for name in os.listdir(drv_dir):
        path = os.path.join(drv_dir, name)
        if os.path.isfile(path) and not name.endswith(('.a', '.cmake', '.ninja')):
            _place(path, os.path.join(folder, 'driver', name))
    share = os.path.join(os.path.dirname(drv_dir), 'share')
    if os.path.isdir(share):
        shutil.copytree(share, os.path.join(folder, 'share'), copy_function=_copy_or_link)
    for base, dirs, _names in os.walk(folder):
        for d in dirs:
            os.chmod(os.path.join(base, d), 0o755)
    return folder, sim_copy, drv_copy


def _copy_or_link(source, target):
    _place(source, target)
    return target
