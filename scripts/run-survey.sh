#!/usr/bin/env bash
# The main job: sets up the machine, builds the driver and the host simulator (Release, no
# sanitizers), and runs the simulator through a short survey. The driver writes its result
# database, Spd2 files, dynamic surface grid (Project/Surfaces) and event database into the
# output folder; the simulator shows progress, reads every file back and ends with its report.
#
# Usage: scripts/run-survey.sh [OUTPUT_FOLDER] [host_simulator options, see --help]
# The output folder (default: survey-output in the repository; also --output DIR) and the options
# may come in any order; "--" ends the options, so that a folder named "-x" can follow it.
# (--dtm-format N records the DTM output into the point files of format N instead of Spd2 files,
# and the simulator checks those.)
#
# The output folder is made by this script, which marks it with the file .run-survey-output. A
# marked folder is the output of an earlier run: its contents are deleted before the survey runs
# into it again. An empty folder is taken as it is; any other existing path is refused, and
# nothing of it is touched. So is a folder that holds a mount point (whose files the deletion
# would reach). The simulator's check (--check-options), which it also makes when run directly,
# refuses another user's folder, a folder below one or reached through another user's link, a
# folder that others may write by its mode or its ACL (they could plant links in it), another
# user's folder or link in the folders of an earlier run, and a name holding a backslash, which
# the driver takes for a separator. The folders made here are closed to others' writing, a
# default ACL above them notwithstanding.
# With --check-options or --check-spd2 the simulator runs no survey: nothing is made or deleted
# (and --check-spd2 takes no output folder).
#
# Variables: VEXLO_RELEASE_BUILD_DIR (the build folder, default build/release), VEXLO_JOBS (build
# jobs, default every core), VEXLO_SURVEY_SIMULATOR (a host simulator program to run instead of
# setting up the machine and building one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
me=scripts/run-survey.sh
marker=.run-survey-output
marker_text="The output of $me: the script deletes what this folder holds when it is given it again."

usage() {
  cat <<EOF
Usage: $me [OUTPUT_FOLDER] [host_simulator options]

Builds the driver and the host simulator (Release, in ${VEXLO_RELEASE_BUILD_DIR:-build/release})
and runs a short survey into OUTPUT_FOLDER (default: survey-output in the repository; --output
DIR or -o DIR name it too). The folder and the options may come in any order; "--" ends the
options. The folder must be new, empty or the output of an earlier run of this script (marked
with the file $marker, whose folder's contents are replaced); any other path is refused, and so
is a folder that others may write, that holds a mount point, or whose name holds a backslash.
With --check-options (or --check-spd2 FILE, which takes no output folder) the simulator only
checks: no survey is run and nothing is made or deleted. Relative paths in the options are taken
from the current folder. The simulator's options (e.g. --dtm-format 9, --events 5) are listed by
  host_simulator --help    (in the build: tools/host_simulator/host_simulator --help)
EOF
}

fail() {
  echo "$me: $*" >&2
  exit 2
}

# The simulator's options: those that take a value, and those that take none.
value_options=(epochs rate output seed driver kill-driver-after ipc-dir cycles cycle-epochs ping-rate ping-beams
               ping-heads check-spd2 events survey-line dtm-format)
flag_options=(malformed cycle-split delete-checked huge-name-records continue-surfaces wgs84 check-options quiet
              help)
short_value_options=nrosd
short_flag_options=qh

# The full name of a long option given as NAME (exact, or an unambiguous abbreviation as the
# simulator takes them), with "v:" or "f:" before it for an option with or without a value.
long_option() {
  local name=$1 found=() o
  for o in "${value_options[@]}"; do
    [ "$o" = "$name" ] && { echo "v:$o"; return 0; }
    [[ $o == "$name"* ]] && found+=("v:$o")
  done
  for o in "${flag_options[@]}"; do
    [ "$o" = "$name" ] && { echo "f:$o"; return 0; }
    [[ $o == "$name"* ]] && found+=("f:$o")
  done
  [ ${#found[@]} -eq 1 ] || return 1
  echo "${found[0]}"
}

output=
output_given=0
set_output() {
  [ $output_given -eq 0 ] || fail "two output folders given ('$output' and '$1'); give one"
  [ -n "$1" ] || fail "the output folder's name is empty"
  output=$1
  output_given=1
}

sim_args=()
# Whether the simulator is asked only to check (--check-options, or --check-spd2 FILE): it then
# runs no survey, and nothing of the output folder is made or deleted.
check_options=0
check_spd2=
# An option's value: the output folder is the script's, the others go to the simulator. A
# relative path (the driver, the folder of the named objects, an Spd2 file to check) names a
# path below the caller's folder, wherever the simulator runs: it is made absolute here, once.
take_value() {
  if [ "$1" = --output ] || [ "$1" = -o ]; then
    set_output "$2"
    return
  fi
  local value=$2
  case $1 in
    --driver|-d|--ipc-dir|--check-spd2)
      [ -n "$value" ] && [[ $value != /* ]] && value=$PWD/$value
      ;;
  esac
  [ "$1" = --check-spd2 ] && check_spd2=$value
  sim_args+=("$1" "$value")
}
while [ $# -gt 0 ]; do
  arg=$1
  shift
  case $arg in
    --)
      [ $# -le 1 ] || fail "more than one argument after --: '$*'; give one output folder"
      [ $# -eq 0 ] || { set_output "$1"; shift; }
      ;;
    --*)
      name=${arg#--}
      value=
      has_value=0
      if [[ $name == *=* ]]; then
        value=${name#*=}
        name=${name%%=*}
        has_value=1
      fi
      full=$(long_option "$name") || fail "unknown or ambiguous option '$arg' (see $me --help)"
      kind=${full%%:*}
      full=${full#*:}
      if [ "$kind" = f ]; then
        [ $has_value -eq 0 ] || fail "option --$full takes no value"
        [ "$full" = help ] && { usage; exit 0; }
        [ "$full" = check-options ] && check_options=1
        sim_args+=("--$full")
        continue
      fi
      if [ $has_value -eq 0 ]; then
        [ $# -gt 0 ] || fail "option --$full needs a value"
        value=$1
        shift
      fi
      take_value "--$full" "$value"
      ;;
    -?*)
      # A cluster of short options (-q, -n 50, -qn50): a value option takes the rest of the
      # cluster, or the next argument.
      letters=${arg#-}
      while [ -n "$letters" ]; do
        letter=${letters:0:1}
        letters=${letters:1}
        if [[ $short_flag_options == *"$letter"* ]]; then
          [ "$letter" = h ] && { usage; exit 0; }
          sim_args+=("-$letter")
        elif [[ $short_value_options == *"$letter"* ]]; then
          if [ -n "$letters" ]; then
            value=$letters
            letters=
          else
            [ $# -gt 0 ] || fail "option -$letter needs a value"
            value=$1
            shift
          fi
          take_value "-$letter" "$value"
        else
          fail "unknown option '-$letter' (see $me --help)"
        fi
      done
      ;;
    *)
      set_output "$arg"
      ;;
  esac
done
[ $output_given -eq 1 ] || output=$root/survey-output
# Messages name the folder as given; the work is done on its absolute path (no name then starts
# with "-", which a command could take for an option).
shown=$output
[[ $output == /* ]] || output=$PWD/$output
# "link/" and "link/." name the folder behind a link: they are the link as well.
while [[ $output == */ || $output == */. ]] && [ "$output" != / ]; do
  output=${output%/}
  output=${output%/.}
  [ -n "$output" ] || output=/
done
name=${output##*/}
parent=${output%/*}
[ -n "$parent" ] || parent=/
case $name in
  ''|.|..) fail "'$shown' does not name a folder of its own; give the output folder by its name" ;;
esac

me_uid=$(id -u)
# The simulator's check of the options and of the output folder $1 (a path without a link): the
# folder, when it exists, belongs to this user and no one else may write it (this user's group
# may); the folders above it belong to this user or root and no one else may write them, unless
# sticky (as the system's temporary folder is, where no one may rename or remove what another
# made). Otherwise the folder could be swapped for another, or links planted in it, before the
# survey writes into it. One check, the simulator's own, which it also makes when run directly.
# Given the path as the user named it, the simulator checks every folder and link on the way
# before it is passed (a link of another user's is not followed). With --check-spd2 no survey
# runs: the options alone are checked, and no output folder.
check_with_simulator() {
  if [ -n "$check_spd2" ]; then
    "$simulator" --check-options "${sim_args[@]}" || exit 2
  else
    "$simulator" --check-options --output "$1" --events 10 "${sim_args[@]}" || exit 2
  fi
}

# Makes the folder ./$1 (one name) in the current folder, closed to others' writing whatever the
# umask: made private first, then opened as the umask allows less others' writing, so that a
# default ACL of the folder above lets no one else write in it, even for a moment (the mode's
# group bits bound what the ACL gives).
make_folder() {
  local mask
  mask=$(umask)
  mkdir -m 700 -- "./$1" 2>/dev/null && chmod "$(printf '%o' $(( 0777 & ~0$mask & ~022 )))" -- "./$1"
}

# The mount points below the folder $1 (absolute, with no link), one a line: a folder mounted
# inside the output folder is not the survey's to delete.
mount_points_below() {
  local _id _parent _device _root point _rest
  [ -r /proc/self/mountinfo ] || return 1
  while read -r _id _parent _device _root point _rest; do
    # The table writes a blank, a tab, a line break and a backslash as \040, \011, \012 and \134.
    point=$(printf '%b' "${point//\\/\\0}")
    [[ $point == "$1"/* ]] && printf '%s\n' "$point"
  done </proc/self/mountinfo
  return 0
}

# Enters the output folder's parent (check: its deepest existing folder), then looks at the output
# folder by its name there, once. Sets `state` to "new", "empty" or "earlier" and `physical` to the
# output folder's path with no link in it. Act: enters the output folder, making it when new, and
# has the simulator check it and the folders above it. Fails with the reason and what to do
# otherwise.
state=
physical=
enter_output() {
  local mode=$1 existing=$parent missing=
  while [ ! -e "$existing" ] && [ ! -L "$existing" ]; do
    missing=${existing##*/}${missing:+/$missing}
    existing=${existing%/*}
    [ -n "$existing" ] || existing=/
  done
  [ -d "$existing" ] || fail "cannot create the output folder '$shown': '$existing' is not a folder (Not a directory)"
  cd -P -- "$existing" 2>/dev/null || fail "cannot enter the folder '$existing' on the way to '$shown'"
  if [ -n "$missing" ]; then
    if [ "$mode" = check ]; then
      state=new
      physical=$(pwd -P)/$missing/$name
      physical=${physical#/}
      physical=/$physical
      return 0
    fi
    local part rest=$missing/
    while [ -n "$rest" ]; do
      part=${rest%%/*}
      rest=${rest#*/}
      { [ -d "./$part" ] && [ ! -L "./$part" ] || make_folder "$part"; } && cd -P -- "./$part" ||
        fail "cannot create the output folder '$shown'"
    done
  fi
  if [ -L "./$name" ]; then
    fail "the output folder '$shown' is a symbolic link; give a folder of its own (a new name)"
  elif [ ! -e "./$name" ]; then
    state=new
    if [ "$mode" = check ]; then
      physical=$(pwd -P)/$name
      physical=/${physical#/}
      return 0
    fi
    make_folder "$name" || fail "cannot create the output folder '$shown'"
    cd -P -- "./$name" || fail "cannot enter the output folder '$shown'"
    physical=$(pwd -P)
    check_with_simulator "$physical"
    return 0
  elif [ ! -d "./$name" ]; then
    fail "'$shown' exists and is not a folder; choose another output folder"
  fi
  cd -P -- "./$name" 2>/dev/null || fail "the folder '$shown' cannot be read; choose another output folder"
  [ -r . ] || fail "the folder '$shown' cannot be read; choose another output folder"
  physical=$(pwd -P)
  [ "$mode" = check ] || check_with_simulator "$physical"
  local mounted
  mounted=$(mount_points_below "$physical") || fail "cannot read the system's mount table (/proc/self/mountinfo)"
  [ -z "$mounted" ] ||
    fail "the folder '$shown' holds a mount point ($(printf '%s' "$mounted" | head -n 1)), whose files the" \
         "deletion of an earlier survey would reach; unmount it, or choose another output folder"
  if [ -f "./$marker" ] && [ ! -L "./$marker" ] && [ "$(stat -c %u "./$marker")" = "$me_uid" ] &&
     [ "$(head -n 1 "./$marker" 2>/dev/null)" = "$marker_text" ]; then
    state=earlier
  elif [ -z "$(ls -A .)" ]; then
    state=empty
  else
    fail "the folder '$shown' exists and is not the output of an earlier survey (it has no $marker" \
         "file of yours), so it is left as it is: choose another output folder, or move or remove that one yourself"
  fi
}
# --check-spd2 reads the file it is given and runs no survey: an output folder given beside it
# would be taken and ignored.
if [ -n "$check_spd2" ] && [ $output_given -eq 1 ]; then
  fail "the output folder '$shown' is given with --check-spd2, which runs no survey and uses no output folder;" \
       "leave it out, or leave out --check-spd2"
fi
# A first look before the build, in a subshell: nothing is made or entered.
[ -n "$check_spd2" ] || physical=$(enter_output check && printf '%s' "$physical") || exit 2

simulator=${VEXLO_SURVEY_SIMULATOR:-}
if [ -z "$simulator" ]; then
  "$root/scripts/install-deps.sh"
  build=${VEXLO_RELEASE_BUILD_DIR:-$root/build/release}
  jobs=${VEXLO_JOBS:-$(nproc)}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXLO_SANITIZE= \
    -DVEXLO_BUILD_TESTS=OFF -DVEXLO_BUILD_BENCH=OFF >/dev/null
  # The driver's data (the EPSG dataset among its setup resources) is built with it.
  cmake --build "$build" -j "$jobs" --target brevolt host_simulator
  simulator=$build/tools/host_simulator/host_simulator
fi

# Every option's value, and the output folder's place, are checked before anything is made or
# deleted: a typo keeps the last survey. The folder is named as given, links and all.
check_with_simulator "$output"

# A check only: the simulator runs no survey, so nothing is made or deleted. (--check-options
# reads the options and nothing else; an Spd2 file to check among them is opened, not read.)
if [ $check_options -eq 1 ]; then
  echo "Checked the options for a survey into $output (--check-options): no survey was run, nothing was made or deleted"
  exit 0
elif [ -n "$check_spd2" ]; then
  echo "Reading the Spd2 file $check_spd2 (--check-spd2): no survey is run, nothing is made or deleted"
  exec "$simulator" "${sim_args[@]}"
fi

# The folder may have changed during the build: look again, once, and work inside it from here
# on, so that what is emptied and marked is what was checked.
enter_output act
case $state in
  earlier)
    echo "Deleting the earlier survey output in $output"
    # The marker stays, so that a folder left half-emptied is still known as an earlier output.
    find . -mindepth 1 -maxdepth 1 ! -name "$marker" -exec rm -rf --one-file-system -- {} + ||
      fail "cannot delete the earlier survey output in '$shown'"
    ;;
esac
# The mark is written to a new file of this user's, then renamed over the old one: a link put
# in its place is replaced, never followed.
mark=$(mktemp "./$marker.XXXXXX" 2>/dev/null) ||
  fail "cannot write into the output folder '$shown' (is it writable?)"
printf '%s\n' "$marker_text" >"$mark" && chmod 644 -- "$mark" && mv -f -T -- "$mark" "./$marker" || {
  rm -f -- "$mark"
  fail "cannot write into the output folder '$shown' (is it writable?)"
}
output=$physical

echo "Running a short survey into $output"
# The survey fires an event every 10 epochs, so the event database is written and checked too
# (a later --events on the command line takes its place).
exec "$simulator" --output "$output" --events 10 "${sim_args[@]}"
