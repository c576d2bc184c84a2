#!/usr/bin/env bash
# Installs what is missing, builds Quillotaver with the release preset (optimised) and starts it.
# Only the program is built here; ./test.sh builds the dev preset with the tests.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
source ./scripts/env.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${QV_JOBS:-$(nproc)}" --target quillotaver
exec ./build/release/src/app/quillotaver "$@"
