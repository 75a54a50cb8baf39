// The signals that ask the driver to end (SIGTERM, SIGINT, SIGHUP): blocked in every thread from
// the start of the program and taken by the command loop between its waits, so that a signal
// never ends the driver in the middle of a write, nor leaves its named objects behind.
#pragma once

// Blocks the stop signals in the calling thread; threads started afterwards inherit the mask.
// Called first thing in main, before any thread starts. True when they are blocked.
bool block_stop_signals();

// A stop signal that is pending (its number), or 0; never waits. Safe to call from one thread at
// a time; the signal is taken (no longer pending) once returned.
int take_stop_signal();

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
const char* stop_signal_name(int signal_number);

// Ends the process by `signal_number`'s default action (its parent sees it ended by that signal),
// after the caller has finished its files and removed its objects. Returns only when the signal
// could not end the process.
void end_by_signal(int signal_number);
