"""The paths a program's process looked at or opened, read from a trace of its file system calls.

The trace is strace's, one file per thread (-ff -o PREFIX), with absolute time stamps (-ttt), the
paths of descriptors shown (-y) and the calls of processes and threads traced besides those of
files (-e trace=%file,%process). The program's process is the one whose execve ran the program;
its threads are those it (and they) cloned. A name is collected from every path argument of its
calls, whole or joined to the folder of the descriptor it is relative to ("3</p/Results>",
"Line 0001.res"), from the paths of the descriptors that its opens returned, and from paths
reached through a held folder ("/proc/self/fd/N/name"), N being the folder that the last open
returning N opened before that call.
"""
import os
import re

# [time] call(arguments) = result[<path of the returned descriptor>]
CALL = re.compile(r'^(\w+)\((.*)\)\s+= (-?\d+)(?:<([^>]*)>)?')
# A string argument and the descriptor before it ("AT_FDCWD</x>, " or "7</x>, "), if any.
PATH_ARGUMENT = re.compile(r'(?:-?\w+<([^>]*)>, )?"((?:[^"\\]|\\.)*)"')
HELD_FOLDER = re.compile(r'^/proc/self/fd/(\d+)/(.+)$')
STAMP = re.compile(r'^\d+\.\d+ ')
CLONE = re.compile(r'^(?:clone3?|fork|vfork)\(.*\)\s+= (\d+)')


def _text(argument):
    """An argument's C escapes (\\n, \\x41, \\303) as the bytes they stand for, read as UTF-8."""
    raw = argument.encode("latin-1", "backslashreplace").decode("unicode_escape")
    return raw.encode("latin-1").decode("utf-8", "replace")


def _lines(path):
    with open(path, errors="replace") as f:
        for line in f:
            yield line.rstrip("\n")


def program_threads(prefix, program):
    """The trace files (PREFIX.<tid>) of the process that ran `program` and of its threads."""
    files = {}
    folder, stem = os.path.split(prefix)
    for name in os.listdir(folder or "."):
        if name.startswith(stem + ".") and name[len(stem) + 1:].isdigit():
            files[int(name[len(stem) + 1:])] = os.path.join(folder, name)
    root = None
    for tid, path in files.items():
        for line in _lines(path):
            call = STAMP.sub("", line)
            if call.startswith("execve(") and re.match(r'execve\("[^"]*/%s"' % re.escape(program), call) \
                    and call.endswith("= 0"):
                root = tid
    if root is None:
        return None, []
    seen, todo = set(), [root]
    while todo:
        tid = todo.pop()
        if tid in seen or tid not in files:
            continue
        seen.add(tid)
        for line in _lines(files[tid]):
            m = CLONE.match(STAMP.sub("", line))
            if m:
                todo.append(int(m.group(1)))
    return root, [files[t] for t in sorted(seen)]


def traced_names(prefix, program, top):
    """Every path at or below `top` that the process of `program` named in a file system call
    (from its execve on), sorted; None when the trace holds no run of the program."""
    root, paths = program_threads(prefix, program)
    if root is None:
        return None
    events = []
    for path in paths:
        for line in _lines(path):
            stamp, _, rest = line.partition(" ")
            try:
                events.append((float(stamp), rest, path.endswith(".%d" % root)))
            except ValueError:
                pass
    events.sort(key=lambda e: e[0])
    held = {}
    found = set()
    started = False
    for _stamp, line, in_root in events:
        if in_root and line.startswith("execve("):
            started = True
        m = CALL.match(line)
        if not started or not m:
            continue
        _call, arguments, result, result_path = m.groups()
        for folder, argument in PATH_ARGUMENT.findall(arguments):
            name = _text(argument)
            through = HELD_FOLDER.match(name)
            if through:
                if int(through.group(1)) in held:
                    found.add(os.path.normpath(os.path.join(held[int(through.group(1))], through.group(2))))
            elif name.startswith("/"):
                found.add(os.path.normpath(name))
            elif folder and not folder.startswith("/proc/"):
                found.add(os.path.normpath(os.path.join(folder, name)))
        if result_path and int(result) >= 0:
            held[int(result)] = result_path
            found.add(result_path)
    return sorted(p for p in found if p == top or p.startswith(top + os.sep))
