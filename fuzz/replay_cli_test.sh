#!/bin/sh
# The replay program must fail, not pass quietly, when it replays nothing: an unknown or missing
# target name, an empty corpus folder, a file it cannot read. Usage: replay_cli_test.sh REPLAY CORPUS
# (CORPUS: a seed folder of the target named "json_helpers", which must pass).
set -u
replay=$1
corpus=$2
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
fail=0
# expect STATUS TEXT ARGS...: the program exits with STATUS and, unless TEXT is empty, says TEXT.
expect() {
    status=$1 text=$2
    shift 2
    out=$("$replay" "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$status" ]; then
        echo "fuzz_replay $*: exit status $got, expected $status"; fail=1
    elif [ -n "$text" ] && ! printf '%s' "$out" | grep -q -- "$text"; then
        echo "fuzz_replay $*: no \"$text\" in: $out"; fail=1
    fi
}
expect 1 "usage: fuzz_replay"
expect 1 "unknown fuzz target no_such_target" no_such_target "$corpus"
expect 1 "unknown fuzz target $corpus" "$corpus"
expect 1 "no corpus files for json_helpers" json_helpers
expect 1 "no corpus files for json_helpers" json_helpers "$empty"
expect 1 "cannot read $empty/missing" json_helpers "$corpus" "$empty/missing"
expect 0 "json_helpers: replayed" json_helpers "$corpus"
exit $fail
