#!/usr/bin/env bash
# Fails when a C++ file differs from the project's .clang-format; with --fix,
# formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run --Werror "${files[@]}"
  echo "check-format: ${#files[@]} files as .clang-format wants them"
fi
