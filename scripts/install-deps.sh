#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing. When another
# installation holds the package manager's lock, it waits for it (up to five minutes) instead
# of failing at once.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
          nlohmann-json3-dev rapidjson-dev libtiff-dev libcurl4-openssl-dev libssl-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: installing the missing packages needs root or sudo; run it as root, or install them: ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
LOCK_WAIT_SECONDS=300

# apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout); "apt-get update" does not wait
# for the lock of the package lists, so a run that failed on a lock is tried again until the
# time is up. Any other failure ends at once.
apt_get() {
  local deadline=$((SECONDS + LOCK_WAIT_SECONDS)) errors status
  errors=$(mktemp)
  while true; do
    status=0
    $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT_SECONDS" "$@" 2>"$errors" || status=$?
    cat "$errors" >&2
    if [ "$status" -eq 0 ] || ! grep -q "Could not get lock" "$errors" || [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$errors"
      return "$status"
    fi
    echo "Waiting for the package manager's lock..." >&2
    sleep 5
  done
}

apt_get install -y --no-install-recommends "${missing[@]}" || {
  apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
}
