#!/usr/bin/env bash
# The main job: sets up the machine, builds the driver and the host simulator (Release, no
# sanitizers), and runs the simulator through a short survey. The driver writes its result
# database, Spd2 files, dynamic surface grid (Project/Surfaces) and event database into the
# output folder; the simulator shows progress, reads every file back and ends with its report.
# Usage: scripts/run-survey.sh [OUTPUT_FOLDER] [host_simulator options, see --help]
# (--dtm-format N records the DTM output into the point files of format N instead of Spd2 files,
# and the simulator checks those).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

output=${1:-$root/survey-output}
[ $# -gt 0 ] && shift
build=${VEXLO_RELEASE_BUILD_DIR:-$root/build/release}
jobs=${VEXLO_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXLO_SANITIZE= \
  -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target brevolt host_simulator

rm -rf "$output"
echo "Running a short survey into $output"
# The survey fires an event every 10 epochs, so the event database is written and checked too
# (a later --events on the command line takes its place).
exec "$build/tools/host_simulator/host_simulator" --output "$output" --events 10 "$@"
