#!/usr/bin/env bash
# Fails when a C++ file of ours is not laid out as .clang-format says.
# Prints the files and the first differences. `scripts/check-format.sh --fix`
# rewrites them instead.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
mapfile -t FILES < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v -E '/corpus/')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${FILES[@]}"
    exit 0
fi
BAD=()
for f in "${FILES[@]}"; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
        BAD+=("$f")
    fi
done
if [ ${#BAD[@]} -gt 0 ]; then
    for f in "${BAD[@]}"; do
        echo "format: $f"
        diff -u "$f" <(clang-format "$f") | head -20 || true
    done
    echo "format: ${#BAD[@]} file(s) differ from .clang-format (scripts/check-format.sh --fix)"
    exit 1
fi
echo "format: ${#FILES[@]} files follow .clang-format"
