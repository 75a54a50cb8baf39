#!/usr/bin/python3
"""The main job's script (scripts/run-survey.sh): its output folder and its arguments.

Each case runs a copy of the script in a scratch tree, with VEXLO_SURVEY_SIMULATOR naming a stub
that records its arguments (no set-up, no build), so the script's own part is tested quickly:
which folder it runs into, what it hands the simulator, and that it deletes nothing it did not
make. One case runs the real simulator of the build through it twice (a tiny survey) and one
compares the script's list of the simulator's options with the simulator's --help.

Usage: run_survey_test.py SIMULATOR
"""

import errno
import os
import pwd
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), 'run-survey.sh')
SIMULATOR = None
MARKER = '.run-survey-output'

STUB = '''#!/bin/sh
# Records its arguments, one a line, and makes what a survey makes in the output folder.
[ "$1" = --check-options ] && exit 0
printf '%s\\n' "$@" > "$STUB_ARGS"
[ "$1" = --output ] && mkdir -p "$2/Project/Results" && echo result > "$2/Project/Results/Line 0001.res"
exit 0
'''


class RunSurveyScript(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='run_survey_test_')
        os.chmod(self.root, 0o755)
        os.mkdir(os.path.join(self.root, 'scripts'))
        self.script = os.path.join(self.root, 'scripts', 'run-survey.sh')
        shutil.copy(SCRIPT, self.script)
        self.stub = os.path.join(self.root, 'stub-simulator')
        with open(self.stub, 'w') as f:
            f.write(STUB)
        os.chmod(self.stub, 0o755)
        self.args_file = os.path.join(self.root, 'stub-args')
        self.work = os.path.join(self.root, 'work')
        os.mkdir(self.work)
        # Sticky, as the system's temporary folder: others may make folders here (the case run
        # as nobody), and none may swap what another made.
        os.chmod(self.work, 0o1777)

    def tearDown(self):
        for base, dirs, _files in os.walk(self.root):
            for d in dirs:
                os.chmod(os.path.join(base, d), 0o755)
        shutil.rmtree(self.root)

    def run_script(self, *args, simulator=None, as_user=None):
        if os.path.exists(self.args_file):
            os.remove(self.args_file)
        env = dict(os.environ, VEXLO_SURVEY_SIMULATOR=simulator or self.stub, STUB_ARGS=self.args_file)
        command = [self.script] + list(args)
        if as_user:
            command = ['runuser', '-u', as_user, '--', 'env', 'VEXLO_SURVEY_SIMULATOR=' + env['VEXLO_SURVEY_SIMULATOR'],
                       'STUB_ARGS=' + self.args_file] + command
        return subprocess.run(command, cwd=self.work, env=env, capture_output=True, text=True, timeout=120)

    def simulator_args(self):
        """The stub's arguments, or None when it did not run."""
        if not os.path.exists(self.args_file):
            return None
        with open(self.args_file) as f:
            return f.read().splitlines()

    def assert_refused(self, cases, simulator=None):
        """Each (arguments, reason): status 2, the reason on stderr, no survey run (the stub not
        run; with the real simulator, only its check)."""
        for args, reason in cases:
            with self.subTest(args=args):
                r = self.run_script(*args, simulator=simulator)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn(reason, r.stderr)
                self.assertIsNone(self.simulator_args())

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def test_options_and_the_output_folder_are_taken_in_any_position(self):
        default = os.path.join(self.root, 'survey-output')
        out = self.path('out')
        cases = [
            ([], default, []),
            (['--dtm-format', '9'], default, ['--dtm-format', '9']),
            (['out', '--dtm-format', '9'], out, ['--dtm-format', '9']),
            (['--dtm-format', '9', 'out'], out, ['--dtm-format', '9']),
            (['--dtm-format=9', 'out', '--events', '5'], out, ['--dtm-format', '9', '--events', '5']),
            (['--dtm', '9', 'out'], out, ['--dtm-format', '9']),  # an abbreviation, as the simulator takes it
            (['-qn50', 'out'], out, ['-q', '-n', '50']),
            (['-q', '-n', '50', 'out'], out, ['-q', '-n', '50']),
            (['--survey-line', '-odd name', 'out'], out, ['--survey-line', '-odd name']),
            (['--output', 'out', '--wgs84'], out, ['--wgs84']),
            (['--output=out'], out, []),
            (['-o', 'out'], out, []),
            (['-oout'], out, []),
            (['--events', '3', '--', '-dash'], self.path('-dash'), ['--events', '3']),
            # Paths in the options are the caller's: made absolute before the script moves.
            (['-ddrv', '--ipc-dir', 'ipc', 'out'], out, ['-d', self.path('drv'), '--ipc-dir', self.path('ipc')]),
            (['--driver=/opt/x', 'out'], out, ['--driver', '/opt/x']),
        ]
        for args, folder, passed in cases:
            with self.subTest(args=args):
                r = self.run_script(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.simulator_args(), ['--output', folder, '--events', '10'] + passed)
                self.assertTrue(os.path.isfile(os.path.join(folder, MARKER)))
                # Run again into the same folder: an earlier output, replaced.
                r = self.run_script(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn('Deleting the earlier survey output in ' + folder, r.stdout)

    def test_a_folder_it_did_not_make_is_refused_and_left_as_it_is(self):
        notes = self.path('p', 'notes.txt')
        os.makedirs(os.path.dirname(notes))
        with open(notes, 'w') as f:
            f.write('notes\n')
        os.symlink(self.path('p'), self.path('link'))
        with open(self.path('f'), 'w') as f:
            f.write('a file\n')
        cases = [
            (['p'], "the folder 'p' exists and is not the output of an earlier survey"),
            (['--dtm-format', '9', 'p'], 'choose another output folder, or move or remove that one yourself'),
            (['link'], "'link' is a symbolic link"),
            (['link/'], "'link/' is a symbolic link"),
            (['link/.'], "'link/.' is a symbolic link"),
            (['link/./'], "'link/./' is a symbolic link"),
            (['f'], "'f' exists and is not a folder"),
            (['f/out'], "cannot create the output folder 'f/out'"),
        ]
        self.assert_refused(cases)
        with open(notes) as f:
            self.assertEqual(f.read(), 'notes\n')
        self.assertEqual(os.listdir(self.path('p')), ['notes.txt'])
        with open(self.path('f')) as f:
            self.assertEqual(f.read(), 'a file\n')
        self.assertIn('Not a directory', self.run_script('f/out').stderr)
        # A marker of another content does not make a folder an earlier output.
        with open(self.path('p', MARKER), 'w') as f:
            f.write('something else\n')
        self.assertEqual(self.run_script('p').returncode, 2)
        self.assertTrue(os.path.exists(notes))

    def test_an_earlier_output_is_emptied_and_an_empty_folder_taken(self):
        r = self.run_script('out')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isfile(self.path('out', 'Project', 'Results', 'Line 0001.res')))
        with open(self.path('out', 'left-by-the-user'), 'w') as f:
            f.write('x')
        r = self.run_script('out')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.path('out'))), [MARKER, 'Project'])
        os.mkdir(self.path('empty'))
        r = self.run_script('empty')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isfile(self.path('empty', MARKER)))

    def test_bad_arguments_are_refused_with_the_reason(self):
        cases = [
            (['a', 'b'], "two output folders given ('a' and 'b')"),
            (['a', '--output', 'b'], 'two output folders given'),
            (['--nonsense'], "unknown or ambiguous option '--nonsense'"),
            (['--cycle', '3'], "unknown or ambiguous option '--cycle'"),
            (['-x'], "unknown option '-x'"),
            (['--events'], 'option --events needs a value'),
            (['-n'], 'option -n needs a value'),
            (['--quiet=1'], 'option --quiet takes no value'),
            ([''], "the output folder's name is empty"),
            (['--', 'a', 'b'], 'more than one argument after --'),
        ]
        self.assert_refused(cases)
        self.assertEqual(sorted(os.listdir(self.work)), [])
        r = self.run_script('--help')
        self.assertEqual(r.returncode, 0)
        self.assertIn('Usage: scripts/run-survey.sh [OUTPUT_FOLDER]', r.stdout)
        self.assertIsNone(self.simulator_args())

    def test_a_folder_it_cannot_write_is_refused(self):
        os.mkdir(self.path('ro'))
        os.chmod(self.path('ro'), 0o555)
        # Root writes anywhere: the case runs as an unprivileged user then, in a folder of its own.
        if os.geteuid() == 0:
            os.chown(self.path('ro'), pwd.getpwnam('nobody').pw_uid, -1)
        r = self.run_script('ro', as_user='nobody' if os.geteuid() == 0 else None)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn("cannot write into the output folder 'ro'", r.stderr)
        self.assertIsNone(self.simulator_args())

    def test_a_link_behind_a_trailing_slash_is_refused_and_its_folder_kept(self):
        r = self.run_script('marked')
        self.assertEqual(r.returncode, 0, r.stderr)
        os.symlink(self.path('marked'), self.path('link'))
        self.assert_refused([(['link/'], "is a symbolic link"), (['link/.'], "is a symbolic link"),
                             (['--output', 'link//.//'], "is a symbolic link")])
        self.assertTrue(os.path.isfile(self.path('marked', 'Project', 'Results', 'Line 0001.res')))

    def test_folders_that_other_users_own_or_may_write_are_refused(self):
        # The simulator's check, which the script runs (the same the simulator makes when run
        # directly), names the folders by their paths without a link.
        real = os.path.realpath
        # Above the output folder: a folder anyone may write (not sticky) lets another user swap
        # the output folder for a link between the check and the deletion.
        os.makedirs(self.path('open', 'out'))
        os.chmod(self.path('open'), 0o777)
        self.assert_refused([(['open/out'], "host_simulator: the folder '%s' (on the way to '%s') may be written "
                                            "by other users" % (real(self.path('open')), real(self.path('open', 'out'))))],
                            simulator=SIMULATOR)
        self.assertTrue(os.path.isdir(self.path('open', 'out')))
        # The output folder itself, empty or an earlier output: others could plant links in it,
        # sticky or not. Refused before anything is made or deleted.
        r = self.run_script('marked')
        self.assertEqual(r.returncode, 0, r.stderr)
        cases = [('o777', 0o777, None), ('o1777', 0o1777, None), ('o757', 0o757, None), ('marked', 0o777, None)]
        if os.geteuid() == 0:
            cases.append(('g775', 0o775, 'nogroup'))  # another group may write
        for name, mode, group in cases:
            if not os.path.exists(self.path(name)):
                os.mkdir(self.path(name))
            os.chmod(self.path(name), mode)
            if group:
                shutil.chown(self.path(name), group=group)
        self.assert_refused([([name], "host_simulator: the output folder '%s' may be written by other users (mode %o)"
                              % (real(self.path(name)), mode)) for name, mode, _group in cases], simulator=SIMULATOR)
        self.assertTrue(os.path.isfile(self.path('marked', 'Project', 'Results', 'Line 0001.res')))
        # The user's own group may write; a folder the script makes is closed to others' writing
        # whatever the umask.
        os.mkdir(self.path('mine775'))
        os.chmod(self.path('mine775'), 0o775)
        os.chown(self.path('mine775'), -1, os.getegid())
        self.assertEqual(self.run_script('mine775', '--check-options', simulator=SIMULATOR).returncode, 0)
        self.assertEqual(self.run_script('mine775').returncode, 0)
        old = os.umask(0)
        try:
            r = self.run_script('made')
        finally:
            os.umask(old)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.stat(self.path('made')).st_mode & 0o022, 0)
        self.assertEqual(self.run_script('made').returncode, 0)
        if os.geteuid() != 0:
            self.skipTest('the cases of folders another user owns need root to make them')
        nobody = pwd.getpwnam('nobody').pw_uid
        # A marked folder, a folder above and a mark that another user owns: none is used.
        r = self.run_script('theirs')
        self.assertEqual(r.returncode, 0, r.stderr)
        os.chown(self.path('theirs'), nobody, -1)
        os.makedirs(self.path('above', 'out'))
        os.chown(self.path('above'), nobody, -1)
        r = self.run_script('mine')
        self.assertEqual(r.returncode, 0, r.stderr)
        os.chown(self.path('mine', MARKER), nobody, -1)
        self.assert_refused([
            (['theirs'], "host_simulator: the output folder '%s' belongs to another user" % real(self.path('theirs'))),
            (['above/out'], "(on the way to '%s') belongs to another user" % real(self.path('above', 'out'))),
            (['mine'], "is not the output of an earlier survey (it has no %s file of yours)" % MARKER),
        ], simulator=SIMULATOR)
        self.assertTrue(os.path.isfile(self.path('theirs', 'Project', 'Results', 'Line 0001.res')))
        self.assertTrue(os.path.isfile(self.path('mine', 'Project', 'Results', 'Line 0001.res')))

    def test_another_users_link_or_folder_on_the_way_is_refused_and_the_survey_behind_it_kept(self):
        # Root's earlier survey in a folder only root enters; another user's link to it, in that
        # user's folder or in one of root's (sticky or not): the way is refused before anything is
        # made or deleted, the link is not followed and the survey behind it stays.
        if os.geteuid() != 0:
            self.skipTest("another user's folders and links need root to make them")
        nobody = pwd.getpwnam('nobody').pw_uid
        os.mkdir(self.path('private'), 0o700)
        r = self.run_script(self.path('private', 'survey'))
        self.assertEqual(r.returncode, 0, r.stderr)
        kept = self.path('private', 'survey', 'Project', 'Results', 'Line 0001.res')
        self.assertTrue(os.path.isfile(kept))
        cases = []
        for name, mode, owner in (('theirs', 0o755, nobody), ('mine', 0o755, None), ('sticky', 0o1777, None)):
            os.mkdir(self.path(name), mode)
            os.chmod(self.path(name), mode)
            os.symlink(self.path('private'), self.path(name, 'lnk'))
            os.lchown(self.path(name, 'lnk'), nobody, -1)
            if owner is not None:
                os.chown(self.path(name), owner, -1)
            way = self.path(name, 'lnk', 'survey')
            reason = ("host_simulator: the folder '%s' (on the way to '%s') belongs to another user" % (self.path(name), way)
                      if owner is not None else
                      "host_simulator: the link '%s' (on the way to '%s') belongs to another user" % (self.path(name, 'lnk'), way))
            cases += [([os.path.join(name, 'lnk', 'survey')], reason),
                      ([os.path.join(name, 'lnk', 'new', 'out')], reason.replace(way, self.path(name, 'lnk', 'new', 'out')))]
        self.assert_refused(cases, simulator=SIMULATOR)
        self.assertTrue(os.path.isfile(kept))
        self.assertEqual(sorted(os.listdir(self.path('private'))), ['survey'])

    def test_the_folders_it_makes_below_a_default_acl_are_closed_to_other_users(self):
        # A default ACL above that would give another user writing in every new folder: the
        # folders the script makes (the output folder and the missing ones above it) give him
        # none. The system is the judge: the other user tries to make a file in each.
        if os.geteuid() != 0:
            self.skipTest('trying to write as another user needs root')
        nobody = pwd.getpwnam('nobody')
        os.mkdir(self.path('parent'), 0o755)
        acl = struct.pack('<I', 2) + b''.join(struct.pack('<HHI', tag, perm, ident) for tag, perm, ident in (
            (0x01, 7, 0xFFFFFFFF), (0x02, 7, nobody.pw_uid), (0x04, 5, 0xFFFFFFFF), (0x10, 7, 0xFFFFFFFF),
            (0x20, 5, 0xFFFFFFFF)))
        try:
            os.setxattr(self.path('parent'), 'system.posix_acl_default', acl)
        except OSError as e:
            if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
                self.skipTest('the file system keeps no ACLs')
            raise
        r = self.run_script(os.path.join('parent', 'new', 'out'))
        self.assertEqual(r.returncode, 0, r.stderr)
        for folder in (self.path('parent', 'new'), self.path('parent', 'new', 'out')):
            pid = os.fork()
            if pid == 0:
                code = 1
                try:
                    os.setgroups([])
                    os.setgid(nobody.pw_gid)
                    os.setuid(nobody.pw_uid)
                    open(os.path.join(folder, 'planted'), 'x').close()
                except OSError:
                    code = 0
                finally:
                    os._exit(code)
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0, '%s may be written by nobody' % folder)

    def test_the_mark_is_never_written_through_a_link(self):
        victim = self.path('victim.txt')
        with open(victim, 'w') as f:
            f.write('victim\n')
        r = self.run_script('out')
        self.assertEqual(r.returncode, 0, r.stderr)
        os.remove(self.path('out', MARKER))
        os.symlink(victim, self.path('out', MARKER))
        # A link as the mark: not an earlier output, refused, and the file behind it kept.
        self.assert_refused([(['out'], 'is not the output of an earlier survey')])
        # An empty folder gets its mark as a file of its own, whatever stood in its place.
        os.mkdir(self.path('empty'))
        r = self.run_script('empty')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.islink(self.path('empty', MARKER)))
        with open(victim) as f:
            self.assertEqual(f.read(), 'victim\n')
        self.assertEqual([n for n in os.listdir(self.path('empty')) if n.startswith(MARKER + '.')], [])

    def test_a_bad_value_is_refused_before_the_earlier_survey_is_deleted(self):
        r = self.run_script('typo')
        self.assertEqual(r.returncode, 0, r.stderr)
        for args, reason in [(['--epochs', 'abc'], "--epochs 'abc'"), (['--rate', '-1'], "--rate '-1'"),
                             (['--dtm-format', '4'], "--dtm-format '4'")]:
            with self.subTest(args=args):
                r = self.run_script('typo', *args, simulator=SIMULATOR)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertNotIn('Deleting', r.stdout)
                self.assertTrue(os.path.isfile(self.path('typo', 'Project', 'Results', 'Line 0001.res')))

    def test_an_output_folder_whose_paths_do_not_fit_the_hosts_fields_is_refused_before_anything_is_made(self):
        # The host's path fields hold 259 bytes and their end; the longest path of a survey is
        # the first line's Spd2 file below the output folder.
        limit = 259 - len('/Project/Results/Line 0001.spd2')
        parts, length = [], len(self.work)
        while length < limit + 1:
            step = min(100, limit + 1 - length - 1)
            if limit + 1 - length - (step + 1) == 1:
                step -= 1  # never leave one byte, which no "/name" can take
            parts.append('d' * step)
            length += step + 1
        out = os.path.join(self.work, *parts)
        self.assertEqual(len(out), limit + 1)
        r = self.run_script(out, simulator=SIMULATOR)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn('choose an output folder of at most %d bytes' % limit, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, parts[0])))

    def test_names_the_driver_would_take_elsewhere_are_refused_before_anything_is_made(self):
        # The driver takes a backslash for a separator ("o\\..\\..\\esc" is two folders up); a
        # cycle's DTM file ("Cycle 0001") is a byte longer than the first line's, for which the
        # output folder below is just short enough.
        at_limit = [self.work]
        limit = 259 - len('/Project/Results/Line 0001.spd2')
        while len(os.path.join(*at_limit)) < limit:
            at_limit.append('d' * min(100, limit - len(os.path.join(*at_limit)) - 1))
        at_limit = os.path.join(*at_limit)
        self.assertEqual(len(at_limit), limit)
        cases = [
            (['o\\..\\..\\esc'], "the output folder '%s' holds a backslash" % self.path('o\\..\\..\\esc')),
            (['--', 'back\\'], 'holds a backslash'),
            ([at_limit, '--cycles', '1'], 'choose an output folder of at most %d bytes' % (limit - 1)),
            ([at_limit, '--cycles', '10000', '--cycle-epochs', '1'],
             'choose an output folder of at most %d bytes' % (limit - 2)),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                r = self.run_script(*args, simulator=SIMULATOR)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertNotIn('Running a short survey', r.stdout)
                self.assertEqual(os.listdir(self.work), [])
        # The same folder without cycles fits.
        r = self.run_script(at_limit, '--check-options', simulator=SIMULATOR)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_check_only_runs_no_survey_and_deletes_nothing(self):
        r = self.run_script('marked')
        self.assertEqual(r.returncode, 0, r.stderr)
        spd2 = self.path('x.spd2')
        with open(spd2, 'w') as f:
            f.write('no Spd2 file\n')  # read by the check alone, which says why it is not one
        os.mkfifo(self.path('fifo.spd2'))
        cases = [
            (['marked', '--check-options'], 0, 'Checked the options for a survey into %s (--check-options): no '
             'survey was run' % self.path('marked')),
            (['--check-spd2', 'x.spd2'], 1, 'Reading the Spd2 file %s (--check-spd2): no survey is run' % spd2),
            # Refused at once by the check of the options, not waited on.
            (['--check-spd2', 'fifo.spd2'], 2, "'%s' is a FIFO, not a regular file" % self.path('fifo.spd2')),
            (['--check-spd2', 'missing.spd2'], 2, "'%s' could not be opened (No such file or directory)"
             % self.path('missing.spd2')),
            (['--check-spd2', 'missing.spd2', '--check-options'], 2, "'%s' could not be opened"
             % self.path('missing.spd2')),
            (['--check-spd2', 'x.spd2', '--check-options'], 0, 'Checked the options'),
        ]
        for args, status, said in cases:
            with self.subTest(args=args):
                r = self.run_script(*args, simulator=SIMULATOR)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(said, r.stdout if status != 2 else r.stderr)
                self.assertNotIn('Deleting', r.stdout)
                self.assertTrue(os.path.isfile(self.path('marked', 'Project', 'Results', 'Line 0001.res')))
        # What the simulator is given: the check alone, its file by its absolute path.
        r = self.run_script('--check-spd2', 'x.spd2')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.simulator_args(), ['--check-spd2', spd2])
        # It runs no survey: an output folder or an option of a survey beside it would be ignored,
        # and is refused.
        self.assert_refused([
            (['marked', '--check-spd2', 'x.spd2'], "the output folder 'marked' is given with --check-spd2, which runs "
             "no survey"),
            (['--check-spd2', 'x.spd2', '--epochs', '50'], "--epochs acts on a survey, and --check-spd2 runs none"),
        ], simulator=SIMULATOR)
        self.assertTrue(os.path.isfile(self.path('marked', 'Project', 'Results', 'Line 0001.res')))

    def test_an_earlier_output_that_holds_a_mount_point_is_refused_and_nothing_deleted(self):
        r = self.run_script('marked')
        self.assertEqual(r.returncode, 0, r.stderr)
        mounted = self.path('marked', 'Project', 'mount point')
        os.mkdir(mounted)
        if subprocess.run(['mount', '-t', 'tmpfs', 'none', mounted], capture_output=True).returncode != 0:
            self.skipTest('mounting a folder needs root (or the right to mount)')
        try:
            with open(os.path.join(mounted, 'kept'), 'w') as f:
                f.write('kept\n')
            self.assert_refused([(['marked'], "the folder 'marked' holds a mount point (%s)" % mounted)])
            with open(os.path.join(mounted, 'kept')) as f:
                self.assertEqual(f.read(), 'kept\n')
            self.assertTrue(os.path.isfile(self.path('marked', 'Project', 'Results', 'Line 0001.res')))
        finally:
            subprocess.run(['umount', mounted], check=True)

    def test_a_tiny_survey_of_the_real_simulator_runs_twice_into_one_folder(self):
        for _ in range(2):
            r = self.run_script('real', '--epochs', '3', '--rate', '0', '--ping-rate', '0', '--quiet',
                                simulator=SIMULATOR)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn('CHECK OK: every result file is whole', r.stdout)
            self.assertIn('CHECK OK: the event database holds every fired event', r.stdout)
        self.assertIn('Deleting the earlier survey output', r.stdout)

    def test_the_script_knows_the_simulators_options(self):
        text = subprocess.run([SIMULATOR, '--help'], capture_output=True, text=True, timeout=60).stdout
        value, flag = set(), set()
        for m in re.finditer(r'^\s+(?:-(\w), )?--([\w-]+)( [A-Z]+)?', text, re.M):
            (value if m.group(3) else flag).add(m.group(2))
            if m.group(1):
                (value if m.group(3) else flag).add(m.group(1))
        with open(SCRIPT) as f:
            script = f.read()

        def listed(name):
            m = re.search(name + r'=\(([^)]*)\)', script)
            return set(m.group(1).split())

        def letters(name):
            return set(re.search(name + r'=(\w+)', script).group(1))

        self.assertEqual(listed('value_options') | letters('short_value_options'), value)
        self.assertEqual(listed('flag_options') | letters('short_flag_options'), flag)


if __name__ == '__main__':
    SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
