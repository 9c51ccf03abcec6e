#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says, changing nothing.
# Prints each file that is not, and how to fix it; fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
command -v "$format" >/dev/null 2>&1 || format=clang-format

mapfile -t sources < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc')
unformatted=()
for f in "${sources[@]}"; do
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done

if [ ${#unformatted[@]} -ne 0 ]; then
  echo "Not formatted as .clang-format says (${#unformatted[@]} of ${#sources[@]} files):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "Fix with: $format -i <file>" >&2
  exit 1
fi
echo "All ${#sources[@]} C++ sources are formatted."
