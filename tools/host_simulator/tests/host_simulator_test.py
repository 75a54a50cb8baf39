#!/usr/bin/python3
"""The host simulator's command line, its output folder and its checks of what the driver wrote.

Bad option values, options a run would ignore, and output folders that cannot be used (another
user's, one others may write by its mode or its ACL, one reached through another user's link, one
whose folders of the run hold another user's folder or link) are refused with the reason before
anything is made or started; every option of --help is taken. What the run makes below a default
ACL is closed to other users, as the system judges when one of them tries to write.
The "Reduced" Spd2 files (DTM format 7) and the CAD project files (format 2) hold one sounding per
accepted beam: the simulator's counts are compared with the points of the text point files
(format 1) of the same survey, read by the independent reader of the point files; the text
files' line header names a long survey line as the line record holds it (its first 87 bytes).
Files cut, or swapped for a FIFO, after the driver ended fail the run, and a FIFO, a device or a
socket given to --check-spd2 is refused at once.

Usage: host_simulator_test.py SIMULATOR DRIVER
"""

import errno
import grp
import os
import pwd
import re
import shlex
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'testing'))
from other_user import programs_for_other_user  # noqa: E402
from test_parts import part_of  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
POINT_READER = os.path.join(HERE, '..', '..', '..', 'recording', 'dtm', 'tests', 'data', 'point_files.py')
SIMULATOR = None
DRIVER = None

# A value each option of --help takes.
GOOD_VALUES = {
    'epochs': '5', 'rate': '2.5', 'output': 'out', 'seed': '4294967295', 'driver': 'brevolt',
    'kill-driver-after': '1', 'ipc-dir': 'ipc', 'cycles': '0', 'cycle-epochs': '1', 'ping-rate': '0.5',
    'ping-beams': '1024', 'ping-heads': '1', 'check-spd2': 'x.spd2', 'events': '0', 'survey-line': 'A',
    'dtm-format': '7',
}


def survey(output, *args, driver=None):
    """A short survey; pings of 64 beams at 50 a second unless args give a ping rate."""
    pings = [] if '--ping-rate' in args else ['--ping-rate', '50', '--ping-beams', '64']
    command = [SIMULATOR, '--driver', driver or DRIVER, '--output', output, '--quiet', '--epochs', '30', '--rate',
               '0'] + pings + list(args)
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)


def driver_then(folder, steps):
    """A driver program that runs the build's driver and then, once it has ended, the shell steps
    `steps` in its folder (the output folder): what becomes of the files before the simulator
    reads them back. It ends with the driver's status."""
    path = os.path.join(folder, 'driver-then-%d.sh' % len(os.listdir(folder)))
    with open(path, 'w') as f:
        f.write('#!/bin/sh\n%s "$@"\nstatus=$?\n%s\nexit $status\n' % (shlex.quote(DRIVER), '\n'.join(steps)))
    os.chmod(path, 0o700)
    return path


def acl_bytes(entries):
    """A POSIX ACL as the kernel keeps it in its extended attribute (version 2, then tag,
    permissions and id per entry, little-endian): entries of (kind, permissions, id), the kinds
    named as getfacl writes them."""
    kinds = {'user::': 0x01, 'user:': 0x02, 'group::': 0x04, 'group:': 0x08, 'mask::': 0x10, 'other::': 0x20}
    return struct.pack('<I', 2) + b''.join(struct.pack('<HHI', kinds[kind], perm, 0xFFFFFFFF if uid is None else uid)
                                           for kind, perm, uid in entries)


def acl_for(uid=None, gid=None, mask=7):
    """An ACL of mode 755 that gives the user `uid` (or the group `gid`) rwx under the mask `mask`."""
    users = [('user:', 7, uid)] if uid is not None else []
    groups = [('group:', 7, gid)] if gid is not None else []
    # In the kernel's order: by kind, then by id.
    return acl_bytes([('user::', 7, None)] + users + [('group::', 5, None)] + groups +
                     [('mask::', mask, None), ('other::', 5, None)])


def set_acl(path, name, entries):
    """Sets the ACL `name` ('access' or 'default'); False where the file system keeps none."""
    try:
        os.setxattr(path, 'system.posix_acl_' + name, entries, follow_symlinks=False)
        return True
    except OSError as e:
        if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            return False
        raise


def as_user(uid, gid, action):
    """`action()` in a child process running as uid:gid (no program of the build): True when it
    returned without an error."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
            action()
            code = 0
        except OSError:
            pass
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status) == 0


def tree(folder):
    """Every path below `folder` (links not followed) with its owner, mode and bytes."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            content = os.readlink(path) if stat.S_ISLNK(st.st_mode) else None
            if stat.S_ISREG(st.st_mode):
                with open(path, 'rb') as f:
                    content = f.read()
            found[os.path.relpath(path, folder)] = (st.st_uid, st.st_mode, content)
    return found


class HostSimulator(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='host_simulator_test_')
        os.chmod(self.folder, 0o755)

    def tearDown(self):
        for base, dirs, _files in os.walk(self.folder):
            for d in dirs:
                os.chmod(os.path.join(base, d), 0o755)
        shutil.rmtree(self.folder)

    def run_simulator(self, *args, user=None):
        simulator, driver = SIMULATOR, DRIVER
        if user:
            # Another user runs copies that it can reach wherever the clone lies.
            copies, simulator, driver = programs_for_other_user(SIMULATOR, DRIVER)
            self.addCleanup(shutil.rmtree, copies)
        command = [simulator, '--driver', driver] + list(args)
        if user:
            command = ['runuser', '-u', user, '--'] + command
        return subprocess.run(command, capture_output=True, text=True, timeout=60, cwd=self.folder)

    def test_bad_values_are_refused_with_the_reason(self):
        cases = [
            (['--rate', 'abc'], "--rate 'abc': not a number"),
            (['--rate', '-1'], "--rate '-1': not a number"),
            (['--rate', 'inf'], "--rate 'inf'"),
            (['--rate', '5 '], "--rate '5 '"),
            (['--epochs', '2'], "--epochs '2': not a whole number of at least 3"),
            (['--epochs', '1e3'], "--epochs '1e3'"),
            (['--epochs', '99999999999999999999'], "--epochs '99999999999999999999'"),
            (['--events', '-1'], "--events '-1': not a whole number of epochs, 0 (no events) or more"),
            (['--seed', '4294967296'], "--seed '4294967296': not a whole number from 0 to 4294967295"),
            (['--ping-heads', '3'], "--ping-heads '3': not 1 or 2"),
            (['--dtm-format', '4'], "--dtm-format '4': not one of the formats"),
            (['--survey-line', ''], "--survey-line '': the line's name is empty"),
            (['--nonsense'], 'unknown or ambiguous option --nonsense'),
            (['--cycle', '3'], 'unknown or ambiguous option --cycle'),
            (['stray'], "unexpected argument 'stray'"),
            (['--events'], 'option --events needs a value'),
            (['--survey-line', 'A\nB'], '--survey-line: the line\'s name holds a line break (CR or LF)'),
            (['--survey-line', 'A\r'], '--survey-line: the line\'s name holds a line break (CR or LF)'),
            (['--kill-driver-after', '0'], "--kill-driver-after '0': not a whole number of recorded epochs, 1 or more"),
            # 30 epochs and 2 cycles of 5: 40 recorded epochs.
            (['--epochs', '30', '--cycles', '2', '--cycle-epochs', '5', '--kill-driver-after', '41'],
             "--kill-driver-after '41': the run records only 40 epochs"),
            (['--cycle-split'], '--cycle-split acts on the cycles only, and no cycles are asked for'),
            (['--cycle-epochs', '5'], '--cycle-epochs acts on the cycles only'),
            (['--delete-checked', '--cycles', '0'], '--delete-checked acts on the cycles only'),
            # Options that the run would take and ignore: refused with the reason.
            (['--delete-checked', '--cycles', '1', '--dtm-format', '9'],
             "--delete-checked acts on the cycles' Spd2 files (DTM formats 5, 7 and 14), and --dtm-format 9 records "
             "point files"),
            (['--delete-checked', '--cycles', '1', '--ping-rate', '0'],
             "--delete-checked acts on the cycles' Spd2 files, and --ping-rate 0 publishes no pings"),
            (['--ping-beams', '8', '--ping-rate', '0'], '--ping-beams acts on the pings only, and --ping-rate 0 '
             'publishes none'),
            (['--ping-rate', '0', '--ping-heads', '1'], '--ping-heads acts on the pings only'),
            (['--ping-rate', '0', '--dtm-format', '9'], '--dtm-format acts on the pings only, and --ping-rate 0 '
             'publishes none'),
            (['--dtm-format', '5', '--ping-rate', '0'], '--dtm-format acts on the pings only'),
            # --check-spd2 reads a file and runs no survey: every option of a survey beside it.
            (['--check-spd2', 'x.spd2', '--epochs', '50'], '--epochs acts on a survey, and --check-spd2 runs none'),
            (['--dtm-format', '9', '--check-spd2', 'x.spd2'], '--dtm-format acts on a survey, and --check-spd2 runs '
             'none'),
            (['--check-spd2', 'x.spd2', '--driver', '/bin/false'], '--driver acts on a survey'),
            (['--check-spd2', 'x.spd2', '--wgs84', '--check-options'], '--wgs84 acts on a survey'),
            (['--output', 'o\\..\\..\\esc'], "the output folder '%s' holds a backslash, which the driver takes for "
             "a separator of path parts" % os.path.join(self.folder, 'o\\..\\..\\esc')),
            (['--output', 'back\\slash', '--check-options'],
             "the output folder '%s' holds a backslash" % os.path.join(self.folder, 'back\\slash')),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                r = self.run_simulator('--output', 'out', *args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('host_simulator: ' + reason, r.stderr)
                self.assertEqual(os.listdir(self.folder), [])

    def test_limits_are_taken_at_their_edge_and_a_check_of_the_options_runs_nothing(self):
        cases = [
            ['--epochs', '30', '--cycles', '2', '--cycle-epochs', '5', '--kill-driver-after', '40'],
            ['--epochs', '3', '--kill-driver-after', '3'],
            ['--cycles', '1', '--cycle-split', '--cycle-epochs', '1', '--delete-checked'],
            ['--survey-line', 'A\tB'],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.run_simulator('--output', 'out', *args, '--check-options')
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))
                self.assertEqual(os.listdir(self.folder), [])
        # Options only: the Spd2 file is not read (it does not exist); --quiet may come with it.
        r = subprocess.run([SIMULATOR, '--check-spd2', 'missing.spd2', '--quiet', '--check-options'],
                           capture_output=True, text=True, timeout=30, cwd=self.folder)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, '', ''))

    def test_every_option_of_the_help_is_taken(self):
        text = self.run_simulator('--help').stdout
        options = re.findall(r'^\s+(?:-\w, )?--([\w-]+)( [A-Z]+)?', text, re.M)
        self.assertIn(('cycle-epochs', ' N'), options)
        self.assertIn(('cycle-split', ''), options)
        # Each with a value it takes, then --help: the options are read, then nothing runs (an
        # option the parser does not know would end the run with status 2 and its name).
        args = []
        for name, value in options:
            if name != 'help':
                args += ['--' + name] + ([GOOD_VALUES[name]] if value else [])
        # Every DTM format the simulator asks for is taken and described, 2 and 7 among them.
        for fmt in (1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14):
            args += ['--dtm-format', str(fmt)]
        r = self.run_simulator(*args, '--help')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.folder), [])
        self.assertRegex(text, r'\n\s+2\s+CAD project files')
        self.assertRegex(text, r'\n\s+7\s+"Reduced" Spd2 files')

    def test_an_output_folder_that_cannot_be_used_is_refused_with_its_cause(self):
        with open(os.path.join(self.folder, 'f'), 'w') as f:
            f.write('a file\n')
        os.mkdir(os.path.join(self.folder, 'ro'))
        os.chmod(os.path.join(self.folder, 'ro'), 0o555)
        # Root writes into any folder: the read-only case runs as an unprivileged user then, in a
        # folder of its own.
        nobody = 'nobody' if os.geteuid() == 0 else None
        if nobody:
            os.chown(os.path.join(self.folder, 'ro'), pwd.getpwnam(nobody).pw_uid, -1)
        cases = [
            (['--output', 'f/out'], None, "cannot create the output folder 'f/out': Not a directory"),
            (['--output', 'f'], None, "the output folder 'f' exists and is not a folder"),
            (['--output', os.path.join(self.folder, 'ro')], nobody,
             "cannot write into the output folder '%s': Permission denied" % os.path.join(self.folder, 'ro')),
        ]
        for args, user, reason in cases:
            with self.subTest(args=args):
                r = self.run_simulator(*args, '--epochs', '3', user=user)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('host_simulator: ' + reason, r.stderr)
                self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(os.path.join(self.folder, 'ro')), [])

    def test_another_users_folder_or_one_others_may_write_is_refused_before_anything_is_made(self):
        # What the main job's script refuses, the simulator run directly refuses too (one check):
        # nothing is made in such a folder, nor written through the links planted there.
        target = os.path.join(self.folder, 'target')
        os.mkdir(target, 0o700)
        real = os.path.realpath
        cases = []
        for name, mode in (('open', 0o777), ('sticky', 0o1777), ('group', 0o770)):
            folder = os.path.join(self.folder, name)
            os.mkdir(folder)
            os.chmod(folder, mode)
            if name == 'group' and os.geteuid() == 0:
                shutil.chown(folder, group='nogroup')  # a group other than the user's own
            if name != 'group' or os.geteuid() == 0:
                cases.append((folder, "the output folder '%s' may be written by other users (mode %o)"
                              % (real(folder), mode)))
        cases.append((os.path.join(self.folder, 'open', 'new'), "the folder '%s' (on the way to '%s') may be "
                      "written by other users" % (real(os.path.join(self.folder, 'open')),
                                                  real(os.path.join(self.folder, 'open', 'new')))))
        if os.geteuid() == 0:
            # Another user's folder, with links planted for the project and the application data.
            theirs = os.path.join(self.folder, 'theirs')
            os.mkdir(theirs, 0o755)
            for planted in ('Project', 'appdata'):
                os.symlink(target, os.path.join(theirs, planted))
                os.lchown(os.path.join(theirs, planted), pwd.getpwnam('nobody').pw_uid, -1)
            os.chown(theirs, pwd.getpwnam('nobody').pw_uid, -1)
            cases += [(theirs, "the output folder '%s' belongs to another user" % real(theirs)),
                      (os.path.join(theirs, 'new'), "the folder '%s' (on the way to '%s') belongs to another user"
                       % (real(theirs), real(os.path.join(theirs, 'new'))))]
        # The first also by the check of the options alone, which the script runs.
        for k, (output, reason) in enumerate(cases):
            for check in ([], ['--check-options'])[:2 if k == 0 else 1]:
                with self.subTest(output=output, check=check):
                    r = self.run_simulator('--output', output, '--epochs', '3', '--ping-rate', '0', *check)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertIn('host_simulator: ' + reason, r.stderr)
                    self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(target), [])
        self.assertEqual(os.listdir(os.path.join(self.folder, 'open')), [])
        if os.geteuid() != 0:
            self.skipTest('the cases of a folder of another user need root to make it')

    def test_acls_other_users_folders_inside_and_links_on_the_way_are_refused_before_anything_is_made(self):
        # Every folder on the way and in the folders of the run is checked by owner, mode and ACL
        # (an ACL entry that lets another user or group write is others' writing), and each link
        # on the way by its owner, before it is passed: each output folder below is refused with
        # status 2 and the reason, by the check of the options too, nothing is made in it and
        # nothing of the other user's changes. The cases of another user's folders and links need
        # root to make them.
        root = os.geteuid() == 0
        nobody = pwd.getpwnam('nobody')
        who = 'user nobody (%d)' % nobody.pw_uid
        target = os.path.join(self.folder, 'target')  # where the other user's links lead
        os.mkdir(target, 0o700)

        def folder(*parts, mode=0o755, owner=None, acl=None, default=None):
            path = os.path.join(self.folder, *parts)
            os.mkdir(path)
            os.chmod(path, mode)
            if acl is not None and not set_acl(path, 'access', acl):
                self.skipTest('the file system keeps no ACLs')
            if default is not None and not set_acl(path, 'default', default):
                self.skipTest('the file system keeps no ACLs')
            if owner is not None:
                os.chown(path, owner, -1)
            return path

        def their_link(at):
            os.symlink(target, at)
            os.lchown(at, nobody.pw_uid, -1)

        def on_way(case, *rest):
            return os.path.join(self.folder, case, *rest)

        cases = []
        out = folder('acl-user', acl=acl_for(uid=nobody.pw_uid))
        if root:
            # The fixture as the system reads it: the other user may write there.
            self.assertTrue(as_user(nobody.pw_uid, nobody.pw_gid, lambda: open(os.path.join(out, 'x'), 'w').close()))
            os.remove(os.path.join(out, 'x'))
        cases.append((out, "the output folder '%s' may be written by other users (its ACL lets %s write)" % (out, who)))
        other_group = next((g for g in grp.getgrall() if g.gr_gid not in os.getgroups() + [os.getegid()]), None)
        if other_group is not None:
            out = folder('acl-group', acl=acl_for(gid=other_group.gr_gid))
            cases.append((out, "the output folder '%s' may be written by other users (its ACL lets group %s (%d) "
                               "write)" % (out, other_group.gr_name, other_group.gr_gid)))
        out = folder('surfaces-acl')
        folder('surfaces-acl', 'Project')
        inner = folder('surfaces-acl', 'Project', 'Surfaces', acl=acl_for(uid=nobody.pw_uid))
        cases.append((out, "the folder '%s' inside the output folder '%s' may be written by other users (its ACL "
                           "lets %s write)" % (inner, out, who)))
        out = folder('surfaces-open')
        folder('surfaces-open', 'Project')
        inner = folder('surfaces-open', 'Project', 'Surfaces', mode=0o777)
        cases.append((out, "the folder '%s' inside the output folder '%s' may be written by other users (mode 777)"
                      % (inner, out)))
        out = folder('default-acl')
        inner = folder('default-acl', 'settings', default=acl_for(uid=nobody.pw_uid))
        cases.append((out, "the folder '%s' inside the output folder '%s' has a default ACL that lets %s write in "
                           "what is made in it" % (inner, out, who)))
        # Still passed: an ACL whose mask takes the named user's writing away.
        masked = folder('acl-masked', acl=acl_for(uid=nobody.pw_uid, mask=5))
        if root:
            out = folder('their-project')
            inner = folder('their-project', 'Project', owner=nobody.pw_uid)
            with open(os.path.join(inner, 'Events.evdb'), 'w') as f:
                f.write('theirs\n')
            os.chown(os.path.join(inner, 'Events.evdb'), nobody.pw_uid, -1)
            cases.append((out, "the folder '%s' inside the output folder '%s' belongs to another user" % (inner, out)))
            # A file in the project folder's place (the driver's to report) keeps nothing after it
            # from being checked.
            out = folder('file-then-theirs')
            with open(os.path.join(out, 'Project'), 'w') as f:
                f.write('a file\n')
            inner = folder('file-then-theirs', 'settings', owner=nobody.pw_uid)
            cases.append((out, "the folder '%s' inside the output folder '%s' belongs to another user" % (inner, out)))
            out = folder('their-link-inside')
            folder('their-link-inside', 'appdata')
            their_link(os.path.join(out, 'appdata', 'VEXLO'))
            cases.append((out, "the link '%s' inside the output folder '%s' belongs to another user"
                          % (os.path.join(out, 'appdata', 'VEXLO'), out)))
            # Another user's folder, and in it his link to a folder of root's: not followed.
            folder('their-folder', owner=nobody.pw_uid)
            their_link(on_way('their-folder', 'lnk'))
            cases.append((on_way('their-folder', 'lnk', 'out'), "the folder '%s' (on the way to '%s') belongs to "
                          "another user" % (on_way('their-folder'), on_way('their-folder', 'lnk', 'out'))))
            for case, mode in (('their-link', 0o755), ('their-link-sticky', 0o1777)):
                folder(case, mode=mode)
                their_link(on_way(case, 'lnk'))
                cases.append((on_way(case, 'lnk', 'out'), "the link '%s' (on the way to '%s') belongs to another user"
                              % (on_way(case, 'lnk'), on_way(case, 'lnk', 'out'))))
        before = tree(self.folder)
        for output, reason in cases:
            for check in ([], ['--check-options']):
                with self.subTest(output=output, check=check):
                    r = self.run_simulator('--output', output, '--epochs', '3', '--ping-rate', '0', *check)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertIn('host_simulator: ' + reason, r.stderr)
                    self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(tree(self.folder), before)
        r = self.run_simulator('--output', masked, '--check-options')
        self.assertEqual((r.returncode, r.stderr), (0, ''))
        if not root:
            self.skipTest('the cases of folders and links of another user need root to make them')

    def test_what_the_run_makes_below_a_default_acl_is_closed_to_other_users(self):
        # A default ACL above the output folder that would let another user write in every new
        # folder: the new folders above it, the output folder, the folders of the run and what
        # the driver makes in them (the surfaces, the results) give that user no writing. The
        # system is the judge: the other user tries to make a file in each folder and to open
        # each file for writing.
        if os.geteuid() != 0:
            self.skipTest('trying to write as another user needs root')
        nobody = pwd.getpwnam('nobody')
        parent = os.path.join(self.folder, 'parent')
        os.mkdir(parent, 0o755)
        if not set_acl(parent, 'default', acl_for(uid=nobody.pw_uid)):
            self.skipTest('the file system keeps no ACLs')
        out = os.path.join(parent, 'new', 'out')
        r = survey(out, '--events', '5')
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertTrue(os.path.isdir(os.path.join(out, 'Project', 'Surfaces')), r.stdout)
        writable = []
        for base, dirs, files in os.walk(os.path.join(parent, 'new')):
            def make(base=base):
                open(os.path.join(base, 'planted-by-nobody'), 'x').close()
            if as_user(nobody.pw_uid, nobody.pw_gid, make):
                writable.append(base)
            for name in files:
                path = os.path.join(base, name)

                def change(path=path):
                    os.close(os.open(path, os.O_WRONLY | os.O_NOFOLLOW))
                if not os.path.islink(path) and as_user(nobody.pw_uid, nobody.pw_gid, change):
                    writable.append(path)
        self.assertEqual(writable, [])

    def test_links_on_the_way_are_followed_and_the_runs_folders_are_made_without_one(self):
        # A link the user made to a private folder of his own leads the run there (it works on
        # the folder's path without the link); a link in the place of the run's own folders
        # ("Project", "settings", "appdata") is refused, not made or written through.
        mine = os.path.join(self.folder, 'mine')
        os.mkdir(mine, 0o700)
        os.symlink(mine, os.path.join(self.folder, 'to-mine'))
        r = self.run_simulator('--output', os.path.join(self.folder, 'to-mine'), '--check-options')
        self.assertEqual((r.returncode, r.stderr), (0, ''))
        target = os.path.join(self.folder, 'target')
        os.mkdir(target, 0o700)
        for planted in ('Project', 'settings', 'appdata'):
            with self.subTest(planted=planted):
                out = os.path.join(self.folder, 'planted-' + planted)
                os.mkdir(out, 0o700)
                os.symlink(target, os.path.join(out, planted))
                r = self.run_simulator('--output', out, '--epochs', '3', '--ping-rate', '0')
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("host_simulator: cannot create the folder '%s': it is a symbolic link, which the host "
                              "does not make its folders through" % os.path.join(out, planted), r.stderr)
                self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(target), [])

    def test_check_spd2_refuses_what_is_no_regular_file_at_once(self):
        # Each ends at once with status 1 and names what is in the file's place (a FIFO would
        # otherwise keep the read waiting for a writer for good).
        fifo = os.path.join(self.folder, 'fifo.spd2')
        os.mkfifo(fifo)
        os.symlink(fifo, os.path.join(self.folder, 'link-to-fifo.spd2'))
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listening.close)
        listening.bind(os.path.join(self.folder, 'socket.spd2'))
        cases = [
            ('fifo.spd2', "'%s' is a FIFO, not a regular file" % fifo),
            ('link-to-fifo.spd2', "'%s' is a FIFO, not a regular file" % fifo),
            ('/dev/null', "'/dev/null' is a character device, not a regular file"),
            ('socket.spd2', "'%s' is a socket, not a regular file" % os.path.join(self.folder, 'socket.spd2')),
            ('.', "'%s' is a folder, not a regular file" % os.path.realpath(self.folder)),
            ('missing.spd2', "'missing.spd2' could not be opened (No such file or directory)"),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                r = subprocess.run([SIMULATOR, '--check-spd2', name], capture_output=True, text=True, timeout=30,
                                   cwd=self.folder)
                self.assertEqual((r.returncode, r.stdout), (1, '%s: %s\n' % (name, reason)))

    def test_files_cut_or_swapped_after_the_driver_ended_fail_the_run(self):
        # A finished recording is read strictly: an Spd2 file must end where its last record ends,
        # with the packets written at its close; the grid must parse to its end record. Each file
        # cut (by 1 to 5000 bytes) after the driver ended fails the run; a FIFO put in a result
        # file's or the event database's place is named at once. The files left whole pass.
        results = os.path.join('Project', 'Results')
        grid = os.path.join('Project', 'Surfaces', 'Survey.grd5')

        def cut(path, count):
            return 'truncate -s -%d %s' % (count, shlex.quote(path))

        def fifo(path):
            return 'rm -f %s && mkfifo %s' % (shlex.quote(path), shlex.quote(path))
        cases = [
            ('5', ['--events', '5'], [cut(os.path.join(results, 'Line 0001.spd2'), 1000), cut(grid, 1),
                                      fifo(os.path.join(results, 'Line 0002.res')), fifo('Project/Events.evdb')],
             'Line 0001.spd2', 'Line 0002.spd2', False),
            ('7', [], [cut(os.path.join(results, 'Line 0002.spd2'), 1), cut(grid, 5000)],
             'Line 0002.spd2', 'Line 0001.spd2', False),
            ('14', [], [cut(os.path.join(results, 'Line 0001.spd2'), 3000)], 'Line 0001.spd2', 'Line 0002.spd2', True),
        ]
        for fmt, args, steps, cut_file, whole_file, grid_whole in cases:
            with self.subTest(format=fmt):
                out = os.path.join(self.folder, 'cut-' + fmt)
                r = survey(out, '--dtm-format', fmt, *args, driver=driver_then(self.folder, steps))
                self.assertEqual(r.returncode, 1, r.stdout[-3000:])
                self.assertRegex(r.stdout, r'driver finished in [0-9.]+ s, exit status 0')
                self.assertRegex(r.stdout, r'  %s +FAILED: not whole: it is cut short: no record is whole from byte '
                                           r'\d+ on' % re.escape(cut_file))
                self.assertRegex(r.stdout, r'  %s +\d+ bytes, \d+ pings' % re.escape(whole_file))
                self.assertNotIn('CHECK OK: every result', r.stdout)
                if grid_whole:
                    self.assertIn('CHECK OK: the grid holds the recorded soundings', r.stdout)
                else:
                    self.assertIn('CHECK FAILED: the grid file is not whole: ', r.stdout)
                    self.assertIn('CHECK FAILED: the grid file is not whole, or does not hold', r.stdout)
                if fmt == '5':
                    self.assertRegex(r.stdout, r"  Line 0002\.res +FAILED: '[^']*Line 0002\.res' is a FIFO, not a "
                                               r"regular file")
                    self.assertRegex(r.stdout, r"  CHECK FAILED: '[^']*Events\.evdb' is a FIFO, not a regular file")
                # --check-spd2 says the same of each file, its status following.
                for name, status, said in ((cut_file, 1, r' as far as it is whole; NOT WHOLE: it is cut short'),
                                           (whole_file, 0, r'; whole\n')):
                    path = os.path.join(out, results, name)
                    c = subprocess.run([SIMULATOR, '--check-spd2', path], capture_output=True, text=True, timeout=60)
                    self.assertEqual(c.returncode, status, c.stdout)
                    self.assertRegex(c.stdout, r'^%s: \d+ pings, \d+ node samples, \d+ fixes%s' % (re.escape(path), said))

    def test_a_killed_recording_holds_the_first_pings_as_its_format_stores_them(self):
        # A "Reduced" file (format 7) keeps each ping's accepted beams only, a "Flagged Inactive"
        # one (14) every beam: the file of a recording killed outright holds the first published
        # pings, each with the beams its format stores.
        for fmt in ('7', '14'):
            with self.subTest(format=fmt):
                r = survey(os.path.join(self.folder, 'killed-' + fmt), '--dtm-format', fmt, '--kill-driver-after', '8')
                self.assertEqual(r.returncode, 0, r.stdout[-3000:])
                self.assertRegex(r.stdout, r'Spd2 file after the kill: (\d+) of \1 pings')
                self.assertNotIn('CHECK FAILED', r.stdout)

    def test_cycles_of_point_file_formats_are_named_by_their_format_and_pass_the_check(self):
        for fmt, ext in ((9, '.pts'), (2, '.pro'), (6, '.fau'), (12, '.spd')):
            with self.subTest(format=fmt):
                out = os.path.join(self.folder, 'cycles-%d' % fmt)
                r = survey(out, '--dtm-format', str(fmt), '--cycles', '3', '--cycle-split', '--cycle-epochs', '10')
                self.assertEqual(r.returncode, 0, r.stdout[-3000:])
                self.assertNotIn('CHECK FAILED', r.stdout)
                names = os.listdir(os.path.join(out, 'Project', 'Results'))
                for k in (1, 2, 3):
                    self.assertIn('Cycle %04d%s' % (k, ext), names)
                self.assertFalse([n for n in names if n.endswith('.spd2')], names)

    def folder_of_length(self, length):
        """An absolute folder path below the test's folder of exactly `length` bytes (components of
        at most 200 bytes)."""
        parts = []
        remaining = length - len(self.folder)
        while remaining > 0:
            step = min(200, remaining - 1)
            if remaining - (step + 1) == 1:
                step -= 1  # never leave one byte, which no "/name" can take
            parts.append('d' * step)
            remaining -= step + 1
        path = os.path.join(self.folder, *parts)
        self.assertEqual(len(path.encode()), length)
        return path

    def test_an_output_folder_whose_paths_do_not_fit_the_host_path_fields_is_refused(self):
        # The host names the DTM file, the grid and the event database to the driver in 260-byte
        # fields: a path and its terminating NUL. The longest is the first line's DTM file.
        for fmt, ext in ((5, '.spd2'), (1, '.pts')):
            longest = max(len('/Project/Results/Line 0001' + ext), len('/Project/Surfaces/Survey.grd5'),
                          len('/Project/Events.evdb'))
            limit = 259 - longest
            with self.subTest(format=fmt):
                out = self.folder_of_length(limit + 1)
                r = self.run_simulator('--output', out, '--dtm-format', str(fmt), '--epochs', '3')
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("host_simulator: the output folder '%s' is %d bytes long" % (out, limit + 1), r.stderr)
                self.assertIn("do not fit the host's 260-byte path fields", r.stderr)
                self.assertIn('choose an output folder of at most %d bytes' % limit, r.stderr)
                self.assertNotIn('driver pid', r.stdout)
                self.assertFalse(os.path.exists(out))
        # At the limit every path fits: the pings go into the DTM file of its full name.
        out = self.folder_of_length(259 - len('/Project/Results/Line 0001.spd2'))
        r = survey(out)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertTrue(os.path.isfile(os.path.join(out, 'Project', 'Results', 'Line 0001.spd2')))

    def test_an_output_folder_whose_cycle_files_do_not_fit_the_host_path_fields_is_refused(self):
        # A cycle's DTM file is named "Cycle NNNN", a byte longer than "Line 0001", and a cycle
        # number beyond 9999 takes a digit more: the longest name of the run is measured.
        line = len('/Project/Results/Line 0001.spd2')
        for cycles, longest in ((0, line), (1, line + 1), (9999, line + 1), (10000, line + 2)):
            limit = 259 - longest
            with self.subTest(cycles=cycles):
                fits = self.folder_of_length(limit)
                r = self.run_simulator('--output', fits, '--cycles', str(cycles), '--check-options')
                self.assertEqual(r.returncode, 0, r.stderr)
                out = self.folder_of_length(limit + 1)
                r = self.run_simulator('--output', out, '--cycles', str(cycles), '--epochs', '3')
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn('choose an output folder of at most %d bytes' % limit, r.stderr)
                self.assertNotIn('driver pid', r.stdout)
                self.assertFalse(os.path.exists(out))

    def test_the_named_objects_go_into_a_folder_of_their_own_and_files_beside_them_stay(self):
        # The user's files in the folder given: none is taken for a named object left over.
        ipc = os.path.join(self.folder, 'ipc')
        os.mkdir(ipc, 0o700)
        names = ['1.2 a.txt', 'e.keep', 'm.notes', 'notes.md', 'x.y']
        for name in names:
            with open(os.path.join(ipc, name), 'w') as f:
                f.write(name)
            os.chmod(os.path.join(ipc, name), 0o600)
        for _ in range(2):
            r = survey(os.path.join(self.folder, 'out'), '--ipc-dir', ipc, '--epochs', '3', '--ping-rate', '0',
                       '--events', '1')
            self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(sorted(os.listdir(ipc)), sorted(names + ['vexlo-ipc']))
        for name in names:
            with open(os.path.join(ipc, name)) as f:
                self.assertEqual(f.read(), name)
        own = os.lstat(os.path.join(ipc, 'vexlo-ipc'))
        self.assertTrue(stat.S_ISDIR(own.st_mode))
        self.assertEqual(own.st_mode & 0o777, 0o700)
        # Only the event database's lock file stays, by design: other runs of the user may hold it.
        self.assertEqual(os.listdir(os.path.join(ipc, 'vexlo-ipc')), ['dblock-EVENT_DBLOCK_MTX'])
        # A link or a folder open to others in the program's place is refused before the run.
        shutil.rmtree(os.path.join(ipc, 'vexlo-ipc'))
        os.mkdir(os.path.join(self.folder, 'elsewhere'), 0o700)
        os.symlink(os.path.join(self.folder, 'elsewhere'), os.path.join(ipc, 'vexlo-ipc'))
        r = self.run_simulator('--output', 'refused', '--ipc-dir', ipc, '--epochs', '3')
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn("vexlo-ipc' is a symbolic link", r.stderr)
        self.assertNotIn('driver pid', r.stdout)
        self.assertEqual(os.listdir(os.path.join(self.folder, 'elsewhere')), [])

    def test_spd_files_hold_the_pings_with_an_accepted_beam_and_the_rest_are_counted(self):
        # One beam a ping: some pings have no accepted beam, which the SPD format does not
        # store. The oracle: the pings of the text point files (format 1) of the same survey
        # that list a point, read by the independent reader.
        args = ['--ping-beams', '1']
        text = survey(os.path.join(self.folder, 'f1'), '--dtm-format', '1', *args)
        self.assertEqual(text.returncode, 0, text.stdout)
        with_points, published = [], []
        for line in (1, 2):
            path = os.path.join(self.folder, 'f1', 'Project', 'Results', 'Line %04d.pts' % line)
            r = subprocess.run([sys.executable, POINT_READER, 'text', path], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            points = []
            for v in r.stdout.splitlines():
                if v.startswith('ID'):
                    points.append(0)
                elif points and not v.startswith(('SYSTEM', 'LINE', 'SOL', 'EOL', 'UTC', 'POS', 'ATT')):
                    points[-1] += 1
            published.append(len(points))
            with_points.append(sum(1 for n in points if n > 0))
        self.assertLess(with_points, published)  # the case holds pings without an accepted beam
        for fmt in (12, 13):
            with self.subTest(format=fmt):
                r = survey(os.path.join(self.folder, 'f%d' % fmt), '--dtm-format', str(fmt), *args)
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertIn('CHECK OK: every result file is whole', r.stdout)
                stored = re.findall(r'Line 000\d\.spd +\d+ bytes, (\d+) pings, \d+ fixes \((\d+) of the (\d+) published '
                                    r'pings skipped: no accepted beam', r.stdout)
                self.assertEqual([[int(v) for v in t] for t in stored],
                                 [[w, p - w, p] for w, p in zip(with_points, published)], r.stdout)

    def test_formats_of_the_accepted_beams_and_a_long_line_name_pass_their_checks(self):
        name = 'Route ' + 'x' * 81 + 'TAIL-BEYOND-THE-RECORD'
        self.assertGreater(len(name), 87)
        text = survey(os.path.join(self.folder, 'f1'), '--dtm-format', '1', '--survey-line', name)
        self.assertEqual(text.returncode, 0, text.stdout)
        self.assertEqual(text.stdout.count(", line header of '%s' with SOL and EOL (the first 87 bytes" % name[:87]), 2,
                         text.stdout)
        # The accepted beams of each file: the points of the text files, read by the outside reader.
        accepted = []
        for line in (1, 2):
            path = os.path.join(self.folder, 'f1', 'Project', 'Results', 'Line %04d.pts' % line)
            r = subprocess.run([sys.executable, POINT_READER, 'text', path], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.splitlines()
            self.assertEqual(lines[0], 'LINE ' + name[:87])
            accepted.append(sum(1 for v in lines if not v.startswith(('SYSTEM', 'LINE', 'SOL', 'EOL', 'ID', 'UTC',
                                                                      'POS', 'ATT'))))
        self.assertTrue(all(n > 0 for n in accepted), accepted)
        reduced = survey(os.path.join(self.folder, 'f7'), '--dtm-format', '7')
        self.assertEqual(reduced.returncode, 0, reduced.stdout)
        self.assertIn('CHECK OK: every result and Spd2 file is whole', reduced.stdout)
        self.assertIn('CHECK OK: the grid holds the recorded soundings', reduced.stdout)
        self.assertEqual([int(n) for n in re.findall(r'(\d+) soundings: the accepted beams of each ping', reduced.stdout)],
                         accepted, reduced.stdout)
        cad = survey(os.path.join(self.folder, 'f2'), '--dtm-format', '2')
        self.assertEqual(cad.returncode, 0, cad.stdout)
        self.assertIn('CHECK OK: every result file is whole', cad.stdout)
        self.assertEqual([int(n) for n in re.findall(r'Line 000\d\.pro +\d+ bytes, (\d+) points', cad.stdout)],
                         accepted, cad.stdout)


def load_tests(loader, tests, pattern):
    return part_of(loader, tests, HostSimulator)


if __name__ == '__main__':
    SIMULATOR, DRIVER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
