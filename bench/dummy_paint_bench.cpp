// The idle source's painting against a plain memcpy of the same number of
// bytes. Painting allocates a fresh buffer per frame, as the source does; the
// memcpy variants copy into a fresh buffer and into a reused one, so that the
// cost of the allocation itself is visible.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/webrtc.h"
#include "video/dummy_video_source.h"

namespace {

void setBytes(benchmark::State& state, int w, int h) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Paint(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  double t = 0;
  for (auto _ : state) {
    auto buffer = vq::DummyVideoSource::paint(w, h, t);
    benchmark::DoNotOptimize(buffer->data());
    t += 1.0 / 60;
  }
  setBytes(state, w, h);
}

void BM_MemcpyFreshBuffer(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> src(static_cast<std::size_t>(w) * h * 4, 7);
  for (auto _ : state) {
    auto buffer = std::make_shared<vq::webrtc::BgraBuffer>(w, h);
    std::memcpy(buffer->mutableData(), src.data(), src.size());
    benchmark::DoNotOptimize(buffer->data());
  }
  setBytes(state, w, h);
}

void BM_MemcpyReusedBuffer(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> src(static_cast<std::size_t>(w) * h * 4, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  setBytes(state, w, h);
}

}  // namespace

BENCHMARK(BM_Paint)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFreshBuffer)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyReusedBuffer)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
