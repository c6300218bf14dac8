// Makes every V4L2 device in this process offer one pixel format at one size, as a webcam that
// has just that would: only those are listed, and a request for anything else is answered with
// them. Everything else (streaming, buffers, controls, errors) is the device's own. So the
// kernel's vivid, which offers a hundred formats at six sizes, stands in for each webcam in
// turn, and the V4L2 source chooses, streams and converts what such a webcam sends.
//
// Linked into a test, or preloaded into the program with VIVID_OFFER="FOURCC WIDTHxHEIGHT"
// (for example "NV12 1280x720").
#pragma once

#include <cstdint>

extern "C" {
// From now on the devices opened offer only fourcc at width x height; fourcc 0 offers everything
// again. Devices libv4l2 already holds keep what they listed when they were opened.
void vivid_offer(uint32_t fourcc, uint32_t width, uint32_t height);
}
