#!/usr/bin/env bash
# Each layer sees its own headers and those of the layers below it, never one above: a source
# of the layer, compiled as the build compiles it, finds what it may include and fails on what
# it may not.
# Usage: layering_test.sh SOURCE-FOLDER BUILD-FOLDER
set -euo pipefail
source_folder=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "layering test: $*" >&2
    exit 1
}

# Whether `header` can be included by a source compiled as `source` is.
includes() {
    local source=$source_folder/$1 header=$2 command
    command=$(grep -B1 -F "\"file\": \"$source\"" "$build/compile_commands.json" |
        sed -n 's/^ *"command": "\(.*\)",$/\1/p' | head -n1)
    [ -n "$command" ] || fail "the build does not compile $1"
    command=${command%% -o *}
    echo "#include \"$header\"" >"$scratch/probe.cpp"
    (cd "$build" && eval "$command -fsyntax-only $scratch/probe.cpp") >/dev/null 2>&1
}

# source of the layer | headers it sees | headers it must not see
cases=(
    "engine/face_patch.cpp|engine/face_space.h|platform/win32.h app/overlay.h"
    "platform/drivers/camera_choice.cpp|platform/drivers/frame_scaler.h|platform/win32/subset_state.h platform/testkit/display_hooks.h app/camera_link.h"
    "platform/win32/window.cpp|platform/win32/subset_state.h platform/drivers/display.h|platform/testkit/display_hooks.h app/overlay.h"
    "app/overlay.cpp|platform/win32.h engine/face_patch.h app/camera_link.h|platform/win32/subset_state.h platform/drivers/camera.h platform/testkit/display_hooks.h"
)
for case in "${cases[@]}"; do
    IFS='|' read -r source seen unseen <<<"$case"
    for header in $seen; do
        includes "$source" "$header" || fail "$source cannot include $header"
    done
    for header in $unseen; do
        ! includes "$source" "$header" || fail "$source can include $header, a layer above or beside it"
    done
done
echo "layering test: passed"
