#!/usr/bin/env bash
# One layout for all our C++ (.clang-format at the top of the tree).
#   scripts/format.sh          rewrites every file that does not follow it
#   scripts/format.sh --check  changes nothing; lists the files that do not
#                              follow it and exits 1 if there is any
set -euo pipefail
cd "$(dirname "$0")/.."

tool=clang-format-14
command -v "$tool" >/dev/null || tool=clang-format
command -v "$tool" >/dev/null || { echo "format: clang-format is not installed (make bootstrap installs it)" >&2; exit 2; }

mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' 2>/dev/null || find src tests bench plugin tools resources -name '*.cpp' -o -name '*.h')

if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    if ! "$tool" --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
  done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "format: ${#bad[@]} of ${#files[@]} files do not follow .clang-format (run make format):"
    printf '  %s\n' "${bad[@]}"
    exit 1
  fi
  echo "format: all ${#files[@]} C++ files follow .clang-format"
else
  "$tool" -i "${files[@]}"
fi
