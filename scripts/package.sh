#!/usr/bin/env bash
# Sets everything up, builds, and makes the Debian package build/frameloom_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cmake --build build --target package
