#!/usr/bin/python3
"""Checks that the project's libraries form layers that point one way.

Reads the library graph that cmake/VexloModule.cmake writes at configure time
(<build>/vexlo_layers.txt) and the sources of every library folder, and fails when
  - a library depends, directly or through others, on a library that depends on it (a cycle);
  - the top-level folders form a cycle, taking an edge from folder A to folder B wherever a library
    of A depends on one of B (each top-level folder holds one band of layers);
  - the sub-folders of one top-level folder form a cycle the same way (a library in the top-level
    folder itself counts as that folder; one in a deeper folder as its sub-folder of the first level);
  - a library's dependency was declared from another folder's CMakeLists.txt;
  - a library's file includes a header of a library it does not depend on, directly or through
    others (the include root is shared, so such an include compiles and only links by luck);
  - the folders of one top-level folder include each other in a cycle, taking an edge from folder
    A to folder B wherever a library file in A includes a file in B (inside one library too: a
    library whose sub-folders include each other is one tangle that no folder explains);
  - a library of a folder named in NEVER_REACH reaches, directly or through others, a library of
    the folder it must stay below;
  - a fuzz target's file, or a shared header of no library that it includes, includes a header of
    a library that the target's DEPS do not reach (the corpus replay program links every target's
    DEPS together, so only the target's own libFuzzer binary would fail to link).
A forwarding header (nothing but comments, `#pragma once` and one #include) is left out of the
include check of its own folder; an include of one is checked against both its folder and the
header it forwards to, and the forwarding headers still present are listed.

Graph file, one record a line, fields separated by tabs:
  library <name> <folder relative to the source root>
  dep <library> <dependency> own|foreign
  fuzz <target> <folder relative to the source root>
  needs <target> <dependency>
Usage: check_layers.py <graph file> <source root>; exit status 0 when the layers hold, 1 when
not, 2 when the input cannot be read.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCE_ENDINGS = ('.h', '.hpp', '.hh', '.cpp', '.cc', '.cxx', '.c', '.inl', '.ipp')
# Folders of a library folder that are not part of the library itself.
NOT_LIBRARY_FOLDERS = {'tests', 'data', 'corpus'}
# (top-level folders, top-level folder): no library of the first may reach, even through others,
# a library of the second. The file formats and the geodesy stand below the host channel; the
# geodesy reaches the CAD code only through the registries that the CAD adapters fill at start.
NEVER_REACH = (
    (('geo2', 'spd2', 'spd', 'grid5'), 'channel'),
    (('geo2', 'geodesy'), 'cad'),
)


def read_graph(path):
    folders = {}  # library -> folder
    deps = {}  # library -> [(dependency, own)]
    fuzz_targets = {}  # fuzz target -> (folder, [dependency])
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip('\n').split('\t')
            if fields == ['']:
                continue
            if fields[0] == 'library' and len(fields) == 3:
                folders[fields[1]] = fields[2]
                deps.setdefault(fields[1], [])
            elif fields[0] == 'dep' and len(fields) == 4 and fields[3] in ('own', 'foreign'):
                deps.setdefault(fields[1], []).append((fields[2], fields[3] == 'own'))
            elif fields[0] == 'fuzz' and len(fields) == 3:
                fuzz_targets.setdefault(fields[1], (fields[2], []))
            elif fields[0] == 'needs' and len(fields) == 3 and fields[1] in fuzz_targets:
                fuzz_targets[fields[1]][1].append(fields[2])
            else:
                raise ValueError(f'{path}:{number}: cannot read "{line.rstrip()}"')
    return folders, deps, fuzz_targets


def find_cycles(libraries, edges):
    """Strongly connected components with more than one library, or a library on itself."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(root):
        # Iterative Tarjan, so that a deep graph cannot exhaust Python's recursion limit.
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in edges.get(node, ()):
                    components.append(sorted(component))

    for library in sorted(libraries):
        if library not in index:
            visit(library)
    return components


def cycle_path(component, edges):
    """The shortest closed walk from the component's first library: a -> b -> ... -> a."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(edges.get(node, ())):
                if child == start:
                    path = [node]
                    while previous[path[-1]] is not None:
                        path.append(previous[path[-1]])
                    path.reverse()
                    return path + [start]
                if child in members and child not in previous:
                    previous[child] = node
                    following.append(child)
        frontier = following
    return component + [start]


def closure(library, edges):
    reached = set()
    pending = [library]
    while pending:
        node = pending.pop()
        for child in edges.get(node, ()):
            if child not in reached:
                reached.add(child)
                pending.append(child)
    return reached


def shortest_path(start, goal, edges):
    """The shortest walk start -> ... -> goal, or None."""
    previous = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(edges.get(node, ())):
                if child in previous:
                    continue
                previous[child] = node
                if child == goal:
                    path = [child]
                    while previous[path[-1]] is not None:
                        path.append(previous[path[-1]])
                    return list(reversed(path))
                following.append(child)
        frontier = following
    return None


def forbidden_reaches(folders, edges):
    """For each library of a NEVER_REACH source folder, the first library of the folder it must
    stay below that it reaches, with the path: (library, reached, path)."""
    found = []
    for sources, target in NEVER_REACH:
        for library in sorted(folders):
            if folder_of(folders[library], 1) not in sources:
                continue
            reached = sorted(other for other in closure(library, edges) if folder_of(folders[other], 1) == target)
            if reached:
                found.append((library, reached[0], shortest_path(library, reached[0], edges)))
    return found


def folder_of(folder, level):
    """The folder a library counts as at one level: its top-level folder (1) or its sub-folder of
    the first level below the top-level one (2; a library of the top-level folder itself counts as
    the top-level folder)."""
    return '/'.join(folder.split('/')[:level])


def folder_cycles(folders, edges, level):
    """Cycles among the folders of one level: at level 1 among all top-level folders, at level 2
    among the sub-folders of each top-level folder separately. Returns (component, folder edges)."""
    folder_edges = {}
    for library, dependencies in edges.items():
        source = folder_of(folders[library], level)
        folder_edges.setdefault(source, set())
        for dependency in dependencies:
            target = folder_of(folders[dependency], level)
            if target == source:
                continue
            if level == 2 and source.split('/')[0] != target.split('/')[0]:
                continue
            folder_edges[source].add(target)
    return [(component, folder_edges) for component in find_cycles(set(folder_edges), folder_edges)]


def folder_witnesses(path, folders, edges, level):
    """One library edge for each folder edge of a cycle's path: 'a (x) -> b (y)'."""
    witnesses = []
    for source, target in zip(path, path[1:]):
        found = sorted((library, dependency) for library, dependencies in edges.items()
                       if folder_of(folders[library], level) == source
                       for dependency in dependencies if folder_of(folders[dependency], level) == target)
        if found:
            witnesses.append(f'{found[0][0]} -> {found[0][1]}')
    return ', '.join(witnesses)


def is_forwarding_header(text):
    code = []
    for line in re.sub(r'/\*.*?\*/', '', text, flags=re.S).splitlines():
        line = line.split('//', 1)[0].strip()
        if line:
            code.append(line)
    return (len(code) == 2 and re.fullmatch(r'#\s*pragma\s+once', code[0]) is not None
            and INCLUDE.match(code[1]) is not None)


class Owners:
    """Which library a file of the source tree belongs to: the deepest library folder above it."""

    def __init__(self, folders):
        self.by_folder = {}
        for library, folder in folders.items():
            self.by_folder.setdefault(folder, []).append(library)

    def of(self, relative_path):
        parts = relative_path.split('/')[:-1]
        while parts:
            folder = '/'.join(parts)
            if folder in self.by_folder:
                return self.by_folder[folder]
            parts.pop()
        return []


def library_files(root, folder, library_folders):
    """The source files of one library folder, without nested library folders and tests."""
    base = os.path.join(root, folder)
    for directory, subdirectories, files in os.walk(base):
        relative_directory = os.path.relpath(directory, root).replace(os.sep, '/')
        keep = []
        for name in sorted(subdirectories):
            child = f'{relative_directory}/{name}'
            if name in NOT_LIBRARY_FOLDERS or name.startswith('.') or child in library_folders:
                continue
            keep.append(name)
        subdirectories[:] = keep
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield f'{relative_directory}/{name}'


def check(graph_path, root):
    folders, deps, fuzz_targets = read_graph(graph_path)
    libraries = set(folders)
    problems = []
    notes = []

    edges = {library: set() for library in libraries}
    for library, entries in deps.items():
        if library not in libraries:
            problems.append(f'{library}: has dependencies but is not a library of the project')
            continue
        for dependency, own in entries:
            if dependency not in libraries:
                continue  # outside libraries (Boost, SQLite, ...) sit below every layer
            edges[library].add(dependency)
            if not own:
                problems.append(
                    f'{library} -> {dependency}: declared outside {folders[library]}/CMakeLists.txt '
                    f'(declare every dependency of a library in its own folder)')

    for component in find_cycles(libraries, edges):
        path = cycle_path(component, edges)
        problems.append('cycle: ' + ' -> '.join(path) +
                        ' (move the interface down or the code up so that the layers point one way)')

    for level, name in ((1, 'folder'), (2, 'sub-folder')):
        for component, folder_edges in folder_cycles(folders, edges, level):
            path = cycle_path(component, folder_edges)
            problems.append(f'{name} cycle: ' + ' -> '.join(path) + ' (' + folder_witnesses(path, folders, edges, level) +
                            '; move libraries so that the folders point one way)')

    for library, reached, path in forbidden_reaches(folders, edges):
        problems.append(f'{library} reaches {reached} of {folders[reached].split("/")[0]}/: ' + ' -> '.join(path) +
                        ' (move the interface down or the code up, or reach it through a registry filled from above)')

    owners = Owners(folders)
    library_folders = set(folders.values())
    reach = {library: closure(library, edges) for library in libraries}
    forwarders = {}

    def forward_target(relative):
        if relative not in forwarders:
            forwarders[relative] = None
            try:
                with open(os.path.join(root, relative), encoding='utf-8', errors='replace') as f:
                    text = f.read()
            except OSError:
                return None
            if is_forwarding_header(text):
                for line in text.splitlines():
                    match = INCLUDE.match(line)
                    if match:
                        forwarders[relative] = match.group(1)
                        break
        return forwarders[relative]

    def includes_of(relative, beside=False):
        """(line number, included file, [it and the header it forwards to]) for each include of a
        file of the project in `relative`; with `beside`, also a path from the file's own folder."""
        with open(os.path.join(root, relative), encoding='utf-8', errors='replace') as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            if not os.path.isfile(os.path.join(root, included)):
                resolved = os.path.normpath(os.path.join(os.path.dirname(relative), included)).replace(os.sep, '/')
                if not beside or resolved.startswith('..') or not os.path.isfile(os.path.join(root, resolved)):
                    continue  # a system or library header
                included = resolved
            final = forward_target(included)
            yield number, included, [included] if final is None else [included, final]

    include_edges = {}  # folder -> {included folder: first 'file:line -> header'}
    for library in sorted(libraries):
        allowed = reach[library] | {library}
        for relative in library_files(root, folders[library], library_folders):
            if forward_target(relative) is not None:
                notes.append(f'forwarding header: {relative} -> {forwarders[relative]}')
                continue
            for number, included, targets in includes_of(relative):
                source_folder = os.path.dirname(relative)
                target_folder = os.path.dirname(included)
                if (target_folder != source_folder and
                        target_folder.split('/')[0] == source_folder.split('/')[0]):
                    include_edges.setdefault(source_folder, {}).setdefault(
                        target_folder, f'{relative}:{number} -> {included}')
                for target in targets:
                    owners_of_target = owners.of(target)
                    if owners_of_target and not allowed.intersection(owners_of_target):
                        problems.append(
                            f'{relative}:{number}: includes {target} of {" or ".join(owners_of_target)}, '
                            f'which {library} does not depend on')

    # Fuzz targets: their folder's files, and the shared headers of no library they include
    # (followed from file to file), may include what their DEPS reach.
    for target, (folder, needs) in sorted(fuzz_targets.items()):
        allowed = set()
        for dependency in needs:
            if dependency in libraries:
                allowed |= reach[dependency] | {dependency}
        pending = list(library_files(root, folder, library_folders))
        visited = set(pending)
        while pending:
            relative = pending.pop(0)
            for number, _, headers in includes_of(relative, beside=True):
                for header in headers:
                    owners_of_header = owners.of(header)
                    if not owners_of_header:
                        if header not in visited:
                            visited.add(header)
                            pending.append(header)
                    elif not allowed.intersection(owners_of_header):
                        problems.append(
                            f'{relative}:{number}: includes {header} of {" or ".join(owners_of_header)}, '
                            f'which fuzz target {target} does not depend on (add it to its DEPS)')

    folder_graph = {folder: set(targets) for folder, targets in include_edges.items()}
    for component in find_cycles(set(folder_graph), folder_graph):
        path = cycle_path(component, folder_graph)
        witnesses = ', '.join(include_edges[a][b] for a, b in zip(path, path[1:]))
        problems.append('include cycle: ' + ' -> '.join(path) + f' ({witnesses}; move the shared '
                        'declaration down or split the header so that the folders include one way)')
    return problems, sorted(set(notes))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        problems, notes = check(argv[1], argv[2])
    except (OSError, ValueError) as error:
        print(f'check_layers: {error}', file=sys.stderr)
        return 2
    for note in notes:
        print(note)
    for problem in problems:
        print(f'LAYERS: {problem}', file=sys.stderr)
    if problems:
        print(f'check_layers: {len(problems)} problem(s)', file=sys.stderr)
        return 1
    print('check_layers: the libraries form one-way layers')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
