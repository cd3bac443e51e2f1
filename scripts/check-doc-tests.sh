#!/usr/bin/env bash
# Fails when the README or docs/ name a test (`Suite.Name` in backticks) that the
# tests no longer define, so that the table of bad input never points at
# a test that is gone.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every Suite.Name the tests define with TEST, TEST_F or TEST_P.
defined=$(grep -rhoE 'TEST(_F|_P)?\(\s*[A-Za-z0-9_]+,\s*[A-Za-z0-9_]+' tests \
  | sed -E 's/TEST(_F|_P)?\(\s*([A-Za-z0-9_]+),\s*([A-Za-z0-9_]+)/\2.\3/' | sort -u)
# Every `Suite.Name` the documentation cites: a word ending in Test, a dot, a name.
cited=$(cat README.md docs/*.md | grep -hoE '`[A-Z][A-Za-z0-9]*Test\.[A-Za-z0-9_]+`' | tr -d '`' | sort -u)

missing=$(comm -13 <(echo "$defined") <(echo "$cited"))
if [ -n "$missing" ]; then
  echo "the documentation names tests that do not exist:" >&2
  echo "$missing" >&2
  exit 1
fi
echo "documentation: every test it names exists ($(echo "$cited" | wc -l) named)"
