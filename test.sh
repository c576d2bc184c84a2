#!/usr/bin/env bash
# Installs what is missing, builds with the dev preset (warnings as errors), runs every test under a
# private D-Bus session and Xvfb, and checks formatting.
set -euo pipefail
cd "$(dirname "$0")"
PRESET="${QV_PRESET:-dev}"

./scripts/install-deps.sh
source ./scripts/env.sh

cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET" -j "${QV_JOBS:-$(nproc)}"

jobs=${QV_JOBS:-$(nproc)}
status=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --preset "$PRESET" -j "$jobs" --timeout 300 "$@" || status=$?

# The core, platform, large-file, duplicate, hardware, companion, startup and uninstaller tests run a second time under the address and undefined-behaviour
# sanitizers (QV_SANITIZE_CORE=0 skips this); leaks inside system libraries are suppressed by name.
if [ "${QV_SANITIZE_CORE:-1}" = 1 ] && [ "$PRESET" = dev ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "${QV_JOBS:-$(nproc)}" --target tests-core tests-platform tests-largefiles tests-duplicates tests-hardware tests-companion tests-startup tests-uninstaller
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    dbus-run-session -- ctest --preset asan -L 'core|platform|largefiles|duplicates|hardware|companion|startup|uninstaller' -j "$jobs" --timeout 300 || status=$?
fi

./scripts/check-format.sh || status=1
exit $status
