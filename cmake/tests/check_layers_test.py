#!/usr/bin/python3
"""The layer check against small projects configured with the real cmake/VexloModule.cmake.

Each fixture is a tree of library folders; CMake writes its graph exactly as it does for the
project, and cmake/check_layers.py must report precisely the planted faults: cycles (direct,
through others, through a header-only library), a dependency declared from another folder, an
include of a library not depended on, an include through a forwarding header, and cycles of
top-level folders and of the sub-folders of one top-level folder where the libraries themselves
point one way, folders of one tree that include each other in a cycle, and a library of a
folder that must stay below another folder's libraries reaching one of them through others, and a
fuzz target including a library that its DEPS do not reach.

Usage: check_layers_test.py <cmake> <generator>
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT_ROOT = os.path.dirname(os.path.dirname(HERE))
CHECKER = os.path.join(PROJECT_ROOT, 'cmake', 'check_layers.py')
CMAKE = 'cmake'
GENERATOR = 'Ninja'


def write_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(textwrap.dedent(text))


def top_cmakelists(folders):
    return textwrap.dedent('''\
        cmake_minimum_required(VERSION 3.25)
        project(layers_fixture LANGUAGES CXX)
        set(VEXLO_SANITIZE "")
        set(VEXLO_BUILD_TESTS OFF)
        set(VEXLO_BUILD_BENCH OFF)
        include({module})
        ''').format(module=os.path.join(PROJECT_ROOT, 'cmake', 'VexloModule.cmake')) + ''.join(
            f'add_subdirectory({folder})\n' for folder in folders)


def configure_and_check(files, folders):
    """Configures the fixture and runs the checker; returns (exit status, output)."""
    with tempfile.TemporaryDirectory(prefix='layers_fixture_') as temp:
        source = os.path.join(temp, 'src')
        build = os.path.join(temp, 'build')
        write_tree(source, dict(files, **{'CMakeLists.txt': top_cmakelists(folders)}))
        configured = subprocess.run([CMAKE, '-S', source, '-B', build, '-G', GENERATOR],
                                    capture_output=True, text=True)
        if configured.returncode != 0:
            raise AssertionError('fixture does not configure:\n' + configured.stdout + configured.stderr)
        checked = subprocess.run([sys.executable, CHECKER, os.path.join(build, 'vexlo_layers.txt'), source],
                                 capture_output=True, text=True)
        return checked.returncode, checked.stdout + checked.stderr


def library(name, deps='', sources=None):
    sources = sources if sources is not None else f'{name}.cpp'
    line = f'vexlo_add_library({name}'
    if sources:
        line += f' SOURCES {sources}'
    if deps:
        line += f' DEPS {deps}'
    return line + ')\n'


class LayerCheck(unittest.TestCase):
    def test_clean_layers_pass(self):
        # Layers: top -> (mid, header-only hdr) -> low; includes follow the graph, a forwarding
        # header in mid points down to low, and top includes through it.
        status, output = configure_and_check({
            'low/CMakeLists.txt': library('low'),
            'low/low.h': '#pragma once\nint low();\n',
            'low/low.cpp': '#include "low/low.h"\nint low() { return 1; }\n',
            'hdr/CMakeLists.txt': library('hdr', deps='low', sources=''),
            'hdr/hdr.h': '#pragma once\n#include "low/low.h"\n#include <vector>\n',
            'mid/CMakeLists.txt': library('mid', deps='low'),
            'mid/old_low.h': '// Moved.\n#pragma once\n\n#include "low/low.h"\n',
            'mid/mid.cpp': '#include "low/low.h"\n',
            'mid/tests/mid_test.cpp': '#include "top/top.h"\n',  # tests may include anything
            'top/CMakeLists.txt': library('top', deps='mid hdr'),
            'top/top.h': '#pragma once\n',
            'top/top.cpp': '#include "mid/old_low.h"\n#include "hdr/hdr.h"\n#include "top/top.h"\n',
        }, ['low', 'hdr', 'mid', 'top'])
        self.assertEqual(status, 0, output)
        self.assertIn('forwarding header: mid/old_low.h -> low/low.h', output)

    def test_every_planted_fault_is_reported(self):
        status, output = configure_and_check({
            # A direct cycle a <-> b.
            'a/CMakeLists.txt': library('a', deps='b'),
            'a/a.cpp': '',
            'b/CMakeLists.txt': library('b', deps='a'),
            'b/b.cpp': '',
            # A cycle through three libraries, one of them header-only: c -> d -> e -> c.
            'c/CMakeLists.txt': library('c', deps='d'),
            'c/c.cpp': '',
            'd/CMakeLists.txt': library('d', deps='e', sources=''),
            'e/CMakeLists.txt': library('e', deps='c'),
            'e/e.cpp': '',
            # f's dependency on g is declared from h's folder (and h itself is clean).
            'f/CMakeLists.txt': library('f'),
            'f/f.cpp': '',
            'g/CMakeLists.txt': library('g'),
            'g/g.h': '#pragma once\n',
            'g/g.cpp': '',
            'h/CMakeLists.txt': library('h') + 'target_link_libraries(f PUBLIC g)\n',
            'h/h.cpp': '',
            # i includes g without depending on it, in a sub-folder that is not a library;
            # j includes g through a forwarding header of k, depending only on k.
            'i/CMakeLists.txt': library('i'),
            'i/i.cpp': '',
            'i/detail/x.h': '#pragma once\n#include <string>\n#include "g/g.h"\n',
            'k/CMakeLists.txt': library('k'),
            'k/k.cpp': '',
            'k/old_g.h': '#pragma once\n#include "g/g.h"\n',
            'j/CMakeLists.txt': library('j', deps='k'),
            'j/j.cpp': '#include "k/old_g.h"\n',
        }, ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'])
        self.assertEqual(status, 1, output)
        problems = sorted(line for line in output.splitlines() if line.startswith('LAYERS: '))
        expected = sorted([
            'LAYERS: cycle: a -> b -> a',
            'LAYERS: cycle: c -> d -> e -> c',
            # The same cycles seen one level up, between the libraries' top-level folders.
            'LAYERS: folder cycle: a -> b -> a (a -> b, b -> a;',
            'LAYERS: folder cycle: c -> d -> e -> c (c -> d, d -> e, e -> c;',
            'LAYERS: f -> g: declared outside f/CMakeLists.txt',
            'LAYERS: i/detail/x.h:3: includes g/g.h of g, which i does not depend on',
            'LAYERS: j/j.cpp:1: includes g/g.h of g, which j does not depend on',
        ])
        self.assertEqual(len(problems), len(expected), output)
        for got, want in zip(problems, expected):
            self.assertTrue(got.startswith(want), f'{got!r} does not start with {want!r}\n{output}')

    def test_folder_cycles_without_library_cycles_are_reported(self):
        # The libraries point one way: x_low <- y_mid <- x_high, and inside z: z_a_low <- z_b <-
        # z_a_high, and w_sub <- w_root <- w_top. But the folders x and y depend on each other,
        # as do the sub-folders z/a and z/b of z, and the top-level folder w (its own library)
        # and its sub-folder w/sub. The sub-folders of q point one way (q/one <- q/two, the deeper
        # q/two/deep counting as q/two), which is no fault.
        status, output = configure_and_check({
            'x/low/CMakeLists.txt': library('x_low'),
            'x/low/x_low.cpp': '',
            'y/CMakeLists.txt': library('y_mid', deps='x_low'),
            'y/y_mid.cpp': '',
            'x/high/CMakeLists.txt': library('x_high', deps='y_mid'),
            'x/high/x_high.cpp': '',
            'z/a/low/CMakeLists.txt': library('z_a_low'),
            'z/a/low/z_a_low.cpp': '',
            'z/b/CMakeLists.txt': library('z_b', deps='z_a_low'),
            'z/b/z_b.cpp': '',
            'z/a/high/CMakeLists.txt': library('z_a_high', deps='z_b'),
            'z/a/high/z_a_high.cpp': '',
            'w/sub/CMakeLists.txt': library('w_sub', sources=''),
            'w/CMakeLists.txt': library('w_root', deps='w_sub'),
            'w/w_root.cpp': '',
            'w/sub/top/CMakeLists.txt': library('w_top', deps='w_root'),
            'w/sub/top/w_top.cpp': '',
            'q/one/CMakeLists.txt': library('q_one'),
            'q/one/q_one.cpp': '',
            'q/two/CMakeLists.txt': library('q_two', deps='q_one'),
            'q/two/q_two.cpp': '',
            'q/two/deep/CMakeLists.txt': library('q_deep', deps='q_two q_one'),
            'q/two/deep/q_deep.cpp': '',
        }, ['x/low', 'y', 'x/high', 'z/a/low', 'z/b', 'z/a/high', 'w/sub', 'w', 'w/sub/top', 'q/one',
            'q/two', 'q/two/deep'])
        self.assertEqual(status, 1, output)
        problems = sorted(line for line in output.splitlines() if line.startswith('LAYERS: '))
        expected = sorted([
            'LAYERS: folder cycle: x -> y -> x (x_high -> y_mid, y_mid -> x_low;',
            'LAYERS: sub-folder cycle: z/a -> z/b -> z/a (z_a_high -> z_b, z_b -> z_a_low;',
            'LAYERS: sub-folder cycle: w -> w/sub -> w (w_root -> w_sub, w_top -> w_root;',
        ])
        self.assertEqual(len(problems), len(expected), output)
        for got, want in zip(problems, expected):
            self.assertTrue(got.startswith(want), f'{got!r} does not start with {want!r}\n{output}')

    def test_include_cycles_between_folders_of_one_tree_are_reported(self):
        # One library m spans m/ and m/inner/, which include each other through a third folder
        # m/side/ of the same library: m -> m/inner -> m/side -> m. Library p includes its
        # sub-folder one way only (p -> p/part), and p/part includes the other tree m, which is
        # no cycle inside either tree. Headers included from tests are left out.
        status, output = configure_and_check({
            'm/CMakeLists.txt': library('m', sources='m.cpp inner/inner.cpp side/side.cpp'),
            'm/m.h': '#pragma once\n',
            'm/m.cpp': '#include "m/m.h"\n#include "m/inner/inner.h"\n',
            'm/inner/inner.h': '#pragma once\n',
            'm/inner/inner.cpp': '#include "m/inner/inner.h"\n#include "m/side/side.h"\n',
            'm/side/side.h': '#pragma once\n',
            'm/side/side.cpp': '#include "m/side/side.h"\n#include "m/m.h"\n',
            'm/tests/m_test.cpp': '#include "m/inner/inner.h"\n',
            'p/CMakeLists.txt': library('p', deps='m', sources='p.cpp part/part.cpp'),
            'p/p.cpp': '#include "p/part/part.h"\n',
            'p/part/part.h': '#pragma once\n#include "m/m.h"\n',
            'p/part/part.cpp': '#include "p/part/part.h"\n',
        }, ['m', 'p'])
        self.assertEqual(status, 1, output)
        problems = [line for line in output.splitlines() if line.startswith('LAYERS: ')]
        self.assertEqual(len(problems), 1, output)
        self.assertTrue(problems[0].startswith(
            'LAYERS: include cycle: m -> m/inner -> m/side -> m (m/m.cpp:2 -> m/inner/inner.h, '
            'm/inner/inner.cpp:2 -> m/side/side.h, m/side/side.cpp:2 -> m/m.h;'), output)

    def test_folders_that_must_stay_below_another_are_reported_when_they_reach_it(self):
        # geo2/x reaches the channel through mid; session depends on it directly and may.
        status, output = configure_and_check({
            'channel/CMakeLists.txt': library('chan'),
            'channel/chan.cpp': '',
            'mid/CMakeLists.txt': library('mid', deps='chan'),
            'mid/mid.cpp': '',
            'geo2/x/CMakeLists.txt': library('geo2_x', deps='mid'),
            'geo2/x/geo2_x.cpp': '',
            'session/CMakeLists.txt': library('session', deps='chan'),
            'session/session.cpp': '',
        }, ['channel', 'mid', 'geo2/x', 'session'])
        self.assertEqual(status, 1, output)
        problems = [line for line in output.splitlines() if line.startswith('LAYERS: ')]
        self.assertEqual(len(problems), 1, output)
        self.assertTrue(problems[0].startswith('LAYERS: geo2_x reaches chan of channel/: geo2_x -> mid -> chan'), output)

    def test_fuzz_targets_include_only_what_their_deps_reach(self):
        # good names mid, which reaches low; bad names low only and reaches mid's header directly
        # and through a shared header of the fuzz folder, which belongs to no library.
        status, output = configure_and_check({
            'low/CMakeLists.txt': library('low'),
            'low/low.h': '#pragma once\n',
            'low/low.cpp': '',
            'mid/CMakeLists.txt': library('mid', deps='low'),
            'mid/mid.h': '#pragma once\n',
            'mid/mid.cpp': '',
            'fuzz/shared.h': '#pragma once\n#include "mid/mid.h"\nint shared();\n',
            'fuzz/good/CMakeLists.txt': 'vexlo_add_fuzz(good SOURCES good.cpp DEPS mid CORPUS corpus)\n',
            'fuzz/good/good.cpp': '#include "low/low.h"\n#include "fuzz/shared.h"\n',
            'fuzz/bad/CMakeLists.txt': 'vexlo_add_fuzz(bad SOURCES bad.cpp DEPS low CORPUS corpus)\n',
            'fuzz/bad/bad.cpp': '#include "low/low.h"\n#include "mid/mid.h"\n#include "../shared.h"\n',
        }, ['low', 'mid', 'fuzz/good', 'fuzz/bad'])
        self.assertEqual(status, 1, output)
        problems = sorted(line for line in output.splitlines() if line.startswith('LAYERS: '))
        self.assertEqual(problems, [
            'LAYERS: fuzz/bad/bad.cpp:2: includes mid/mid.h of mid, which fuzz target bad does not depend on '
            '(add it to its DEPS)',
            'LAYERS: fuzz/shared.h:2: includes mid/mid.h of mid, which fuzz target bad does not depend on '
            '(add it to its DEPS)',
        ], output)

    def test_unreadable_graph_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as temp:
            graph = os.path.join(temp, 'vexlo_layers.txt')
            with open(graph, 'w', encoding='utf-8') as f:
                f.write('library\tonly_two_fields\n')
            bad = subprocess.run([sys.executable, CHECKER, graph, temp], capture_output=True, text=True)
            missing = subprocess.run([sys.executable, CHECKER, os.path.join(temp, 'none.txt'), temp],
                                     capture_output=True, text=True)
        self.assertEqual(bad.returncode, 2, bad.stderr)
        self.assertEqual(missing.returncode, 2, missing.stderr)


if __name__ == '__main__':
    if len(sys.argv) >= 3:
        CMAKE, GENERATOR = sys.argv[1], sys.argv[2]
        del sys.argv[1:3]
    unittest.main()
