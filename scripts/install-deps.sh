#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build and test: installs the packages listed in
# scripts/packages.txt. Idempotent, and quick when everything is there already.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")

# One query for every package (a package dpkg has never heard of is simply not listed).
declare -A installed=()
while read -r pkg status; do
  [ "$status" = "install ok installed" ] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done
# A comma-decimal locale for the tests that read numbers under one (the system's own parsing must
# not follow LC_NUMERIC). Made from the locales package's sources when missing.
need_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 1
  return 0
}
make_locale() {
  if need_locale; then
    local run=()
    [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && run=(sudo)
    "${run[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "could not make the de_DE.UTF-8 locale" >&2
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  make_locale
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
make_locale
