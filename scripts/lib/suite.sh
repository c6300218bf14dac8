# The test suite's two builds, for the scripts that build and run it; sourced, not run, from the
# top of the tree.

# The optimised build, in build/.
build_optimised() { scripts/build build; }
run_optimised_suite() { ctest --test-dir build --output-on-failure; }

# The build under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/: a leak or
# undefined behaviour fails its test.
build_sanitized() { scripts/build build-asan -DMORVALA_SANITIZE=ON; }
run_sanitized_suite() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure
}
