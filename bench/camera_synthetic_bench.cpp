// The synthetic scene's picture for one refresh, at refreshes 24 ms apart as the program asks
// for them: the face moves a little between any two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/drivers/camera.h"

namespace {

void SyntheticScene(benchmark::State& state) {
    std::unique_ptr<morvala::drivers::CameraSource> scene = morvala::drivers::MakeSyntheticCamera();
    std::vector<unsigned char> frame(morvala::drivers::kFrameBytes);
    uint64_t elapsedMs = 0;
    for (auto _ : state) {
        scene->TakePicture(elapsedMs, 0, frame.data());
        benchmark::DoNotOptimize(frame.data());
        elapsedMs += 24;
    }
}

BENCHMARK(SyntheticScene)->Unit(benchmark::kMicrosecond);

}  // namespace
