#!/usr/bin/env bash
# Installs what is needed, builds Ombrio (Release) and starts it with the given arguments:
# a project file (*.sml) or data files to add.
set -euo pipefail
here="$(pwd)"
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRIO_BUILD_TESTS=OFF -DOMBRIO_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target Ombrio

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Ombrio needs a display. Without one, run it under Xvfb:" >&2
  echo "  xvfb-run -a -s '-screen 0 1920x1080x24' bash scripts/ombrio.sh [files...]" >&2
  exit 2
fi

# Arguments are paths relative to where the command was given.
args=()
for a in "$@"; do
  if [ -e "$here/$a" ]; then args+=("$(cd "$(dirname "$here/$a")" && pwd)/$(basename "$a")"); else args+=("$a"); fi
done
exec "$BUILD/bin/Ombrio" "${args[@]}"
