#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test, package and run Frameloom, then
# configures and builds into build/. Safe to run again.
# Usage: scripts/setup.sh [BUILD_DIR [--target TARGET] [CMAKE_OPTION...]]; with --target, only that
# target and what it needs are built.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg libjpeg-turbo-progs libjpeg-dev libpng-dev pngquant gettext locales
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev fonts-arphic-uming
  desktop-file-utils appstream lintian shared-mime-info bash-completion time
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The command line speaks Chinese under a zh_CN locale; its tests need the locale to exist.
if ! locale -a | grep -qix 'zh_CN.utf8'; then
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

build_dir=${1:-build}
shift || true
target=()
if [ "${1:-}" = --target ]; then
  target=(--target "$2")
  shift 2
fi
cmake -S . -B "$build_dir" "$@"
cmake --build "$build_dir" -j"$(nproc)" "${target[@]}"
