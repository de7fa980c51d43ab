#!/usr/bin/env bash
# Fails when a tracked file names a folder of one machine or reaches beside the source
# tree: a fresh clone elsewhere must build and pass its tests with what it holds. The
# READMEs may say where larger data sets can come from.
set -uo pipefail
cd "$(dirname "$0")/.."
pattern='/work/|/home/|\.\./shared'
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  found=$(git grep -InE "$pattern" -- . ':!*README*' ':!tools/check_paths.sh')
else
  found=$(grep -rInE "$pattern" --exclude='README*' --exclude=check_paths.sh \
    --exclude-dir=build --exclude-dir=.git .)
fi
if [ -n "$found" ]; then
  echo "paths of one machine or from beside the tree:"
  echo "$found"
  exit 1
fi
