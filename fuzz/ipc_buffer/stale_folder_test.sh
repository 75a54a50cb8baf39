#!/bin/sh
# A fuzz run that crashed leaves its object folder behind: the next run removes every such
# folder that no live run holds, and its own at its end.
# Usage: stale_folder_test.sh CORPUS REPLAY-COMMAND... (the command replays the corpus named after it)
set -eu
corpus=$1
shift
# Stands for the user's runtime folder, so that nothing outside it is touched.
run=$(mktemp -d)
chmod 700 "$run"
holder=
cleanup() {
    [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT

mkdir "$run/vexlo-ipc-fuzz-crashed" && : >"$run/vexlo-ipc-fuzz-crashed/owner" # owner lock free
mkdir "$run/vexlo-ipc-fuzz-old" && touch -d '2 minutes ago' "$run/vexlo-ipc-fuzz-old" # never got an owner
mkdir "$run/vexlo-ipc-fuzz-young"                                                     # may be starting
mkdir "$run/vexlo-ipc-fuzz-live" && : >"$run/vexlo-ipc-fuzz-live/owner"
# A live run: a process that holds the owner lock (the lock is on its descriptor 9, and the
# process is the sleep itself, so that killing it frees everything).
(exec 9>"$run/vexlo-ipc-fuzz-live/owner" && flock 9 && exec sleep 120) </dev/null >/dev/null 2>&1 &
holder=$!
# Wait until the holder has the lock.
while flock -n "$run/vexlo-ipc-fuzz-live/owner" true; do sleep 0.05; done

XDG_RUNTIME_DIR=$run "$@" "$corpus" >/dev/null

fail=0
for gone in crashed old; do
    if [ -e "$run/vexlo-ipc-fuzz-$gone" ]; then echo "left: vexlo-ipc-fuzz-$gone"; fail=1; fi
done
for kept in young live; do
    if [ ! -e "$run/vexlo-ipc-fuzz-$kept" ]; then echo "removed: vexlo-ipc-fuzz-$kept"; fail=1; fi
done
for own in "$run"/vexlo-ipc-fuzz-??????; do
    if [ -e "$own" ]; then echo "the run's own folder is left: $own"; fail=1; fi
done
exit $fail
