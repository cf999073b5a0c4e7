#!/usr/bin/env bash
# Sets everything up, builds what the window needs (the window, frameloom-cli and the Tools; no test
# or benchmark), and starts the Frameloom dialog from the build folder, which holds Tools/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build --target frameloom_programs
cd build
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "Built. This machine has no display to show the window on; it is for the tests: scripts/test.sh" >&2
  exit 0
fi
exec ./frameloom "$@"
