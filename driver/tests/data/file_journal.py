"""The journal of tools/file_journal (a library preloaded into the driver) and what a power loss
leaves of the folder it watched.

A power loss keeps each file as its last fsync or fdatasync left it, plus any subset of the 4 KiB
pages written since (a page not kept reads as it was then, or as zeros past the size it had then),
at the size it had then or at the size it had at the loss; a name made, renamed or removed counts
only once a sync of its folder followed it, and of the changes of a folder that no sync followed,
any first few (in their order) are kept. `Journal.losses()` gives the moments a power loss may
strike (a sync the journal was asked to keep the state at, and the driver's end), and
`Loss.rebuild` writes the folder one draw of it leaves.
"""
import os
import struct

PAGE = 4096
ENTRY, OPENED, MADE, RENAMED, REMOVED, LINKED, SYNCED, FOLDER_SYNCED, SNAPSHOT, END, ALL_SYNCED = range(1, 12)
FILE, FOLDER, LINK = 1, 2, 3


class _Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return v[0] if len(v) == 1 else v

    def text(self):
        n = self.take("I")
        s = self.data[self.pos:self.pos + n].decode("utf-8", "surrogateescape")
        self.pos += n
        return s

    def blob(self):
        n = self.take("Q")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def pages(self):
        found = {}
        for _ in range(self.take("I")):
            n = self.take("Q")
            found[n] = self.data[self.pos:self.pos + PAGE]
            self.pos += PAGE
        return found


def _split(path):
    folder, _, name = path.rpartition("/")
    return folder, name


def _with_pages(base, size, pages):
    """`base` with `pages` written over it, at `size` bytes (zeros where neither reaches)."""
    out = bytearray(base[:size])
    out.extend(bytes(max(0, size - len(out))))
    for n, page in pages.items():
        at = n * PAGE
        if at < size:
            out[at:min(size, at + PAGE)] = page[:min(size, at + PAGE) - at]
    return bytes(out)


class Loss:
    """The state of the folder at one moment a power loss may strike.

    names: {folder: {name: (kind, id, target)}} as the syncs of folders left them; pending: the
    name changes no sync of their folder followed, in order, as (folder, change); synced: {id:
    bytes} as the files' last syncs left them; written: {id: (size, {page: bytes})} the pages in
    which each file the driver opened for writing differs from that at the loss; at_end: the
    moment after the driver ended; sync: the number of syncs before it."""

    def __init__(self, names, pending, synced, written, sync, at_end):
        self.names = names
        self.pending = pending
        self.synced = synced
        self.written = written
        self.sync = sync
        self.at_end = at_end

    def current(self, file_id):
        """A file's bytes at the loss, as the driver had written them."""
        base = self.synced.get(file_id, b"")
        if file_id not in self.written:
            return base
        size, pages = self.written[file_id]
        return _with_pages(base, size, pages)

    def namespace(self, kept):
        """{folder: {name: entry}} with the first `kept[folder]` pending changes of each folder
        (every one when `kept` is None: the names the driver left)."""
        names = {folder: dict(entries) for folder, entries in self.names.items()}
        taken = {}
        for folder, change in self.pending:
            k = taken.get(folder, 0)
            taken[folder] = k + 1
            if kept is not None and k >= kept.get(folder, 0):
                continue
            _apply(names, change)
        return names

    def pending_counts(self):
        counts = {}
        for folder, _change in self.pending:
            counts[folder] = counts.get(folder, 0) + 1
        return counts

    def file_after(self, file_id, keep_page, keep_size):
        """A file's bytes after the loss: its synced bytes with the written pages `keep_page(n)`
        keeps, at its size at the loss (`keep_size`) or at its last sync."""
        base = self.synced.get(file_id, b"")
        if file_id not in self.written:
            return base
        size, pages = self.written[file_id]
        if not keep_size:
            size = len(base)
        return _with_pages(base, size, {n: p for n, p in pages.items() if keep_page(n)})

    def rebuild(self, folder, kept_names, contents):
        """Writes the folder: the names `namespace(kept_names)` gives, each file with
        `contents(id)`."""
        names = self.namespace(kept_names)
        os.makedirs(folder, exist_ok=True)
        todo = [""]
        while todo:
            rel = todo.pop()
            for name, (kind, file_id, target) in sorted(names.get(rel, {}).items()):
                path = os.path.join(folder, rel, name)
                child = rel + "/" + name if rel else name
                if kind == FOLDER:
                    os.makedirs(path, exist_ok=True)
                    todo.append(child)
                elif kind == LINK:
                    os.symlink(target, path)
                else:
                    with open(path, "wb") as f:
                        f.write(contents(file_id))


def _apply(names, change):
    op = change[0]
    if op == "made":
        _op, folder, name, kind, file_id, target = change
        names.setdefault(folder, {})[name] = (kind, file_id, target)
        if kind == FOLDER:
            names.setdefault(folder + "/" + name if folder else name, {})
    elif op == "removed":
        _op, folder, name = change
        names.get(folder, {}).pop(name, None)
    elif op == "linked":
        _op, folder, name, file_id = change
        names.setdefault(folder, {})[name] = (FILE, file_id, "")
    elif op == "renamed":
        _op, folder, name, to_folder, to_name, flags = change
        entry = names.get(folder, {}).pop(name, None)
        if entry is None:
            return
        if flags & 2:  # RENAME_EXCHANGE
            other = names.get(to_folder, {}).get(to_name)
            if other is not None:
                names.setdefault(folder, {})[name] = other
        names.setdefault(to_folder, {})[to_name] = entry


class Journal:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()

    def records(self):
        pos = 0
        while pos + 12 <= len(self.data):
            kind, n = struct.unpack_from("<IQ", self.data, pos)
            pos += 12
            if pos + n > len(self.data):
                return  # cut off where the driver was killed
            yield kind, _Reader(self.data[pos:pos + n])
            pos += n

    def losses(self):
        """Every moment the journal holds the state at: [Loss], in order."""
        names = {"": {}}
        pending = []  # (number, folders it touches, change)
        synced = {}
        found = []
        for kind, r in self.records():
            if kind == ENTRY:
                path = r.text()
                entry_kind = r.take("B")
                file_id = r.take("Q")
                target = ""
                if entry_kind == FILE:
                    synced[file_id] = r.blob()
                elif entry_kind == LINK:
                    target = r.text()
                folder, name = _split(path)
                names.setdefault(folder, {})[name] = (entry_kind, file_id, target)
                if entry_kind == FOLDER:
                    names.setdefault(path, {})
            elif kind == OPENED:
                file_id = r.take("Q")
                r.text()
                synced[file_id] = r.blob()
            elif kind == MADE:
                number, folder, name = r.take("Q"), r.text(), r.text()
                entry_kind, file_id, target = r.take("B"), r.take("Q"), r.text()
                pending.append((number, (folder,), ("made", folder, name, entry_kind, file_id, target)))
            elif kind == RENAMED:
                number, folder, name, to_folder, to_name = r.take("Q"), r.text(), r.text(), r.text(), r.text()
                flags = r.take("I")
                pending.append((number, (to_folder, folder), ("renamed", folder, name, to_folder, to_name, flags)))
            elif kind == REMOVED:
                number, folder, name = r.take("Q"), r.text(), r.text()
                pending.append((number, (folder,), ("removed", folder, name)))
            elif kind == LINKED:
                number, folder, name, file_id = r.take("Q"), r.text(), r.text(), r.take("Q")
                pending.append((number, (folder,), ("linked", folder, name, file_id)))
            elif kind == SYNCED:
                _sync, file_id, size = r.take("Q"), r.take("Q"), r.take("Q")
                synced[file_id] = _with_pages(synced.get(file_id, b""), size, r.pages())
            elif kind in (FOLDER_SYNCED, ALL_SYNCED):
                _sync, last = r.take("Q"), r.take("Q")
                folder = r.text() if kind == FOLDER_SYNCED else None
                # The changes of that folder made before the sync began reach the disk, and with
                # them every earlier one of the folder (a rename with the folder of its new name).
                keep = []
                for number, folders, change in pending:
                    if number <= last and (folder is None or folders[0] == folder):
                        _apply(names, change)
                    else:
                        keep.append((number, folders, change))
                pending = keep
            elif kind in (SNAPSHOT, END):
                sync = r.take("Q")
                written = {}
                for _ in range(r.take("I")):
                    file_id, size = r.take("Q"), r.take("Q")
                    written[file_id] = (size, r.pages())
                found.append(Loss({f: dict(e) for f, e in names.items()},
                                  [(folders[0], change) for _n, folders, change in pending],
                                  dict(synced), written, sync, kind == END))
        return found
