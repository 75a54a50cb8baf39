// Queries and reports over a block file that holds a survey or result database: a text dump of
// the block directory and the history, the time span of the fixes, nodes and heartbeats in the
// event blocks, the survey's duration, the version, build and unit of the database setup, a
// history entry appended to a file, and the copy of the main setup lists into another file.
// Nothing keeps state.
//
// Records read here (little-endian; a time pair is int32 day number, 4 bytes, float64 seconds
// of day; a SYSTEMTIME is the 16-byte Win32 structure). Chain offsets count from the start of
// their block's data; every chain record begins with its int32 next offset (-1 ends the chain):
//
//   where                           record   layout read
//   block 9 (fix index)             12       int32 first fix event, int32 last fix event, int32
//                                            (-1 first: no fixes)
//   block 13 (fix events)           24       next, SYSTEMTIME at 4, int32 fix number at 20
//   block 12 (node index)           20       int32 at 8: first node event (-1: none)
//   second block 16 (node events)   152      next, SYSTEMTIME at 4
//   block 7, chain of header 215    56       next, int32 fix number at 4, time pair at 32
//   block 7, chain of header 125    64       next, int32 fix number at 4, time pair at 48
//   block 7, chain of header 149    24       next, time pair at 8
//   header record 233 (Meta Data)   1280     start time pair at 16, end time pair at 56
//   block 26                        4        int32 version
//
// Every offset taken from the file is checked against its block before a record is read, and a
// chain walk moves strictly forward, so a damaged chain ends the walk (with false where the
// query reports success) and never loops. Read errors of the file are CFileException* and pass
// through, except where said.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "platform/win32/win32_types.h"

#include <cstdint>

class CHdrList;

// The lines of the dump: the block count, one line per block header up to the first short
// header (the count does not stop the walk), then the set entries of the history list.
void DumpBlockDirectory(CFile& file, CStringArray& lines);

// The first and last fix of the result file's fix index (blocks 9 and 13); a first fix event
// without a date is passed over for the one after it. All zero without fixes.
void ReadFixRange(CFile& file, int32_t& first_number, SYSTEMTIME& first_time, int32_t& last_number,
                  SYSTEMTIME& last_time);
// The first valid and the last time of the node events (the second block 16, from the first
// entry of block 12). Untouched without a node index; zero without node events.
void ReadNodeTimeRange(CFile& file, SYSTEMTIME& first_time, SYSTEMTIME& last_time);
// The first and last fix of the fix chain in block 7 (header record 215, else 125). False when
// neither record nor the chain's start is there, and when the chain is damaged; the last record
// reached before the damage is kept.
bool ReadFixEventRange(CFile& file, const CHdrList& headers, int32_t& first_number, SYSTEMTIME& first_time,
                       int32_t& last_number, SYSTEMTIME& last_time);
// The first and last heartbeat of the chain of header record 149 in block 7.
bool ReadHeartbeatRange(CFile& file, const CHdrList& headers, SYSTEMTIME& first_time, SYSTEMTIME& last_time);
bool ReadHeartbeatRangeAt(CFile& file, SYSTEMTIME& first_time, SYSTEMTIME& last_time, int32_t offset);

// Seconds from the start to the end time of the Meta Data record (233); 0 without one or when
// either day number is 0.
double GetSurveyDuration(const CHdrList& headers);

// The header list's version text and build, read from the file.
CString GetSetupVersionText(CFile& file);
int32_t GetSetupBuild(CFile& file);
// The int32 of the first block 26; 0 without one.
int32_t ReadVersionBlock(CFile& file);

// Opens the named file (through `file`, which must be closed), reads its header list and gives
// the survey unit's name (record 153), or the name of unit 1 without one. Empty when the file
// cannot be opened or read (logged). A read-only file is opened with that flag cleared for the
// time of the read and has it back afterwards, also after a failure.
CString ReadDatabaseUnitName(CFile& file, const CString& name);
// Opens the named file and sets history slot `slot` to `value`, stamped now (UTC): a history
// block 35 of the full length is rewritten in place; otherwise the old block (35 of another
// length, or 8) is retired, the file is cut after its counted blocks, a new block 35 appended
// and the count raised by one. False (logged) when the file cannot be opened or written; the
// read-only flag is restored as for ReadDatabaseUnitName.
bool AppendHistoryEntry(CFile& file, const CString& name, int32_t slot, int32_t value);

// Reads the header list (its block reader with `read_report` and `read_mode`) and the system
// definitions from `source` and writes them with a new history list (slot 2 set now) to the
// file at `target_path`: the target's counted blocks are kept (its own header, system and
// history blocks retired), the three blocks appended and its count raised by three; a missing
// target becomes a file of the three blocks. The new file is written under a temporary name
// and renamed over the target, so a failure leaves the target as it was. 3, the number of
// blocks written; 0 on failure.
int32_t CopySetupLists(CFile& source, const CString& target_path, int32_t read_report, int32_t read_mode,
                       int32_t write_new_file);

// The three code texts of the suite's resource texts.
CString GetCodeTextWithFlag(int32_t code, bool flag);
CString GetCodeText(int32_t code);
CString GetCodeText2(int32_t code);
