#!/usr/bin/env bash
# Installs what is missing, builds and starts Quillotaver.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
source ./scripts/env.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
exec ./build/dev/src/app/quillotaver "$@"
