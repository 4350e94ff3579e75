#!/usr/bin/env bash
# Lists every C and C++ source file under version control whose layout
# differs from the committed .clang-format, and fails if there is any.
# Usage: scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-14}
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format is not installed" >&2; exit 2; }

differ=0
while IFS= read -r -d '' file; do
  if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    differ=$((differ + 1))
  fi
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')

if [ "$differ" -gt 0 ]; then
  echo "check-format: $differ file(s) differ from .clang-format (fix with: $clang_format -i FILE...)" >&2
  exit 1
fi
echo "check-format: every file follows .clang-format"
