#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest under Xvfb.
# Extra arguments go to ctest (for example -L core, or -R CLASIO).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIO_SANITIZE=ON \
  -DOMBRIO_BUILD_TESTS=ON -DOMBRIO_BUILD_BENCH=ON
cmake --build "$BUILD" --parallel "$(nproc)"

# Qt's offscreen platform under Xvfb gets a Mesa software OpenGL context, so the same
# settings serve widget tests and OpenGL read-back tests.
export QT_QPA_PLATFORM=offscreen
export LIBGL_ALWAYS_SOFTWARE=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$BUILD" --output-on-failure --timeout 900 -j "$(nproc)" "$@"
