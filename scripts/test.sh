#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest under Xvfb.
# Extra arguments go to ctest (for example -L core, or -R CLASIO).
# Prints at the end where the time went: install, configure, build, tests.
set -euo pipefail
cd "$(dirname "$0")/.."

t0=$SECONDS
bash scripts/install-deps.sh
t_install=$((SECONDS - t0))

# -O1 with line tables, the sanitizers' usual level: half the compile time of -O2 -g, and
# reports still name files and lines. The benchmarks are only compiled here (their programs
# are built in Release, see README).
BUILD=build/test
t0=$SECONDS
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIO_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DOMBRIO_BUILD_TESTS=ON -DOMBRIO_BUILD_BENCH=OFF -DOMBRIO_CHECK_BENCH=ON
t_configure=$((SECONDS - t0))
t0=$SECONDS
cmake --build "$BUILD" --parallel "$(nproc)"
t_build=$((SECONDS - t0))

# Qt's offscreen platform under Xvfb gets a Mesa software OpenGL context, so the same
# settings serve widget tests and OpenGL read-back tests. Many GUI tests wait on their
# dialogs, so ctest runs one more test than there are cores.
export QT_QPA_PLATFORM=offscreen
export LIBGL_ALWAYS_SOFTWARE=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
t0=$SECONDS
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$BUILD" --output-on-failure --timeout 900 -j "$(($(nproc) + 1))" "$@" || status=$?
t_tests=$((SECONDS - t0))

echo "test.sh time: install ${t_install}s, configure ${t_configure}s, build ${t_build}s, tests ${t_tests}s"
exit $status
