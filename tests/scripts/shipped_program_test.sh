#!/usr/bin/env bash
# The program as built carries none of the tests' machinery: no symbol of the testkit (its
# headless display, scripted cameras, records and interposers) and none of its texts.
# Usage: shipped_program_test.sh MORVALA
set -euo pipefail
morvala=$1

fail() {
    echo "shipped program test: $*" >&2
    exit 1
}

symbols=$(nm -C "$morvala") || fail "nm cannot read $morvala"
# A stripped program would pass without a look.
grep -q " WinMain" <<<"$symbols" || fail "$morvala has no symbol table to check"

for pattern in 'morvala::testkit' 'HeadlessDisplay' 'ScriptedCamera' '__wrap_' '__real_'; do
    found=$(grep -F -- "$pattern" <<<"$symbols" | head -n 3) || true
    [ -z "$found" ] || fail "the program holds $pattern: $found"
done
for text in 'scripted input ran out' 'scripted not to connect' 'testkit:'; do
    ! grep -qF -- "$text" "$morvala" || fail "the program holds the text '$text'"
done
echo "shipped program test: passed"
