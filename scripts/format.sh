#!/usr/bin/env bash
# Formats every C++ file of the project in place.
set -euo pipefail
cd "$(dirname "$0")/.."
find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/fixtures/*' -print0 | xargs -0 -r clang-format-14 -i
