#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing (the compiler cache and the
# faster linker among them: the build scripts use them when present), and the faces reports print
# in (fonts-liberation2: the program reads them from its folder and refuses to lay out a report
# without them).
# Usage: scripts/deps.sh [extra-package...]
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev clang-format
          zlib1g-dev libicu-dev libssl-dev libsqlite3-dev
          qt6-base-dev qt6-qpa-plugins fonts-liberation2
          ccache mold "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
