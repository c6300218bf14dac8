# The project's own files in the working tree; sourced, not run.

# Prints them NUL-separated, relative to the top of the tree, as they are now (uncommitted
# changes and new files included): what git tracks or would track, or in a tree that is not a
# clone (an unpacked source archive) every file outside the build folders.
project_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        local file
        # A tracked file deleted since is listed too: only those still there are printed.
        git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
            if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
        done
    else
        find . \( -path './build*' -o -path ./.cache \) -prune -o \( -type f -o -type l \) \
            -printf '%P\0'
    fi
}

# Copies them into the folder $1 (made if missing), keeping their modes.
copy_project_files() {
    mkdir -p "$1"
    project_files | tar --null -T - -cf - | tar -C "$1" -xf -
}
