#pragma once

// Marks a function whose loops go over a picture's bytes to be compiled for AVX2 beside the
// baseline, the choice made once at load time: the baseline cannot shuffle bytes, so its
// loops over three-byte pixels stay one byte at a time. Integer work gives the same bytes
// either way; PIXEL_BASELINE_LOOPS_ONLY keeps the baseline alone, to test it on a machine
// that would choose AVX2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PIXEL_BASELINE_LOOPS_ONLY)
#define PIXEL_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define PIXEL_LOOPS
#endif
