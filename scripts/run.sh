#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -x build/bin/marlo-video-converter ]; then
  # Offer the program under "Open With" for video and audio files, pointing at this build.
  apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  if mkdir -p "$apps" 2>/dev/null; then
    sed "s|^Exec=.*|Exec=$(pwd)/build/bin/marlo-video-converter %F|" \
      data/marlo-video-converter.desktop >"$apps/marlo-video-converter.desktop"
  fi
  exec build/bin/marlo-video-converter "$@"
fi
exec build/bin/marlo-convert --help
