#!/usr/bin/env bash
# The vivid tier, run by scripts/vivid-guest inside its virtual machine: the V4L2 source's checks
# against vivid, then the whole program's.
# Usage: guest_tests.sh SOURCE-TESTS MORVALA CLOSE-REQUEST-PROGRAM WINDOW-PIXELS-PROGRAM
#        OFFER-LIBRARY [SANITIZER-RUNTIME]
set -euo pipefail
source_tests=$1
shift
echo "== the V4L2 source against vivid"
"$source_tests" --gtest_color=no
echo "== the program against vivid"
"$(dirname "$0")/program_test.sh" "$@"
