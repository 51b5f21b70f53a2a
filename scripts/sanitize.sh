#!/usr/bin/env bash
# The address and undefined-behaviour sanitizer run of CI: builds into build-address only
# what the engine, media, render and command-line suites need, and runs those suites (the
# damaged-input corpus is among the command-line tests). The thread sanitizer stays a run
# of its own: MARLO_SANITIZE=thread ./scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
suites=(media_tests engine_tests render_tests cli_tests)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-address -G Ninja -DMARLO_SANITIZE=address "${launcher[@]}" >/dev/null
cmake --build build-address --target "${suites[@]}"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
labels="^($(IFS='|'; echo "${suites[*]}"))\$"
ctest --test-dir build-address --output-on-failure -j "$(nproc)" -L "$labels" "$@"
