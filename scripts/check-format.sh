#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted by clang-format-14 with the repository's style.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/fixtures/*' | sort)
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format-14 --dry-run -Werror "${files[@]}"; then
  echo "Unformatted files: run scripts/format.sh" >&2
  exit 1
fi
