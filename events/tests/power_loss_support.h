// The power-loss model of the event tests: the writes, cuts and syncs of the record files
// recorded through their seam, and the file a power loss leaves of them (what the syncs put on
// the disk and any part of what was written since, in 4 KiB pages).
#pragma once

#include "events/genbin_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace event_power_loss {

using Entry = GenBin::File::JournalEntry;

// Records the writes, cuts and syncs of the record files while it lives.
class Journaled {
public:
    explicit Journaled(std::vector<Entry>& journal) { GenBin::File::journal = &journal; }
    ~Journaled() { GenBin::File::journal = nullptr; }
    Journaled(const Journaled&) = delete;
    Journaled& operator=(const Journaled&) = delete;
};

// Whether a piece of what was written after the last sync reached the disk: asked for each piece
// in order, with its number among them and its place ([at, at + count) of the file; a cut: its
// new size and count 0).
using KeepPiece = std::function<bool(size_t piece, int64_t at, int64_t count)>;

// The file a power loss leaves when the power goes before entry `cut` of `journal` (the writes,
// cuts and syncs since the file held `file`): every entry up to the last sync before `cut`, and of
// the writes and cuts after it the pieces `keep` keeps, a write in pieces of the disk's 4 KiB pages
// (each page of a write reaches the disk or not, in any order). A piece not kept leaves the bytes
// that stood there (zeros past the end of the file). With `size_kept` the file keeps the size the
// entries before `cut` gave it, whatever of them reached the disk. `pieces` (when given) counts
// the pieces after the last sync.
inline std::string after_power_loss(std::string file, const std::vector<Entry>& journal, size_t cut, const KeepPiece& keep,
                             bool size_kept, size_t* pieces = nullptr)
{
    size_t synced = 0;
    for (size_t k = 0; k < cut; ++k) {
        if (journal[k].what == Entry::Kind::Sync) {
            synced = k + 1;
        }
    }
    auto size = static_cast<int64_t>(file.size());
    size_t piece = 0;
    for (size_t k = 0; k < cut; ++k) {
        const Entry& e = journal[k];
        if (e.what == Entry::Kind::Cut) {
            size = e.at;
            if (k < synced || keep(piece++, e.at, 0)) {
                file.resize(static_cast<size_t>(e.at));
            }
        } else if (e.what == Entry::Kind::Write) {
            const int64_t end = e.at + static_cast<int64_t>(e.bytes.size());
            size = std::max(size, end);
            for (int64_t from = e.at; from < end;) {
                const int64_t to = std::min(end, (from / 4096 + 1) * 4096);
                if (k < synced || keep(piece++, from, to - from)) {
                    if (static_cast<int64_t>(file.size()) < to) {
                        file.resize(static_cast<size_t>(to), '\0');
                    }
                    std::copy(e.bytes.begin() + (from - e.at), e.bytes.begin() + (to - e.at), file.begin() + from);
                }
                from = to;
            }
        }
    }
    if (size_kept && static_cast<int64_t>(file.size()) < size) {
        file.resize(static_cast<size_t>(size), '\0');
    }
    if (pieces != nullptr) {
        *pieces = piece;
    }
    return file;
}

// A power loss drawn from `random`: the power goes before any entry of `journal` up to entry
// `last` (half of the time just before one of its syncs, when the most is unsynced), with a prefix
// of the pieces written since the last sync, each piece with even odds, or every piece but one;
// the file's size kept or not. `what` tells which.
struct Loss {
    size_t cut = 0;
    KeepPiece keep;
    bool size_kept = false;
    std::string what;
};

inline Loss draw_loss(std::mt19937_64& random, const std::string& file, const std::vector<Entry>& journal, size_t last)
{
    const auto draw = [&](size_t high) { return std::uniform_int_distribution<size_t>(0, high)(random); };
    Loss loss;
    std::vector<size_t> syncs;
    for (size_t k = 0; k <= last && k < journal.size(); ++k) {
        if (journal[k].what == Entry::Kind::Sync) {
            syncs.push_back(k);
        }
    }
    loss.cut = draw(1) == 0 && !syncs.empty() ? syncs[draw(syncs.size() - 1)] : draw(last);
    size_t pieces = 0;
    after_power_loss(file, journal, loss.cut, [](size_t, int64_t, int64_t) { return false; }, false, &pieces);
    const size_t mode = draw(2);
    const size_t chosen = pieces == 0 ? 0 : draw(mode == 0 ? pieces : pieces - 1);
    const uint64_t odds = random();
    loss.size_kept = draw(1) == 0;
    static const char* const modes[] = {"a prefix of", "pages drawn from", "all but one of"};
    loss.what = "the power gone before entry " + std::to_string(loss.cut) + " of " + std::to_string(journal.size()) +
                " with " + modes[mode] + " the " + std::to_string(pieces) + " pieces written since the last sync (" +
                std::to_string(chosen) + ")" + (loss.size_kept ? ", the size kept" : "");
    loss.keep = [mode, chosen, odds](size_t piece, int64_t, int64_t) {
        switch (mode) {
        case 0: return piece < chosen;
        case 1: return (std::mt19937_64(odds + piece)() & 1) != 0;
        default: return piece != chosen;
        }
    };
    return loss;
}

} // namespace event_power_loss
