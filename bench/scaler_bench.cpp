// The window's software path: one whole picture through the sharp scaler
// into a 1280x960 window (and a 1920x1080 one, with bars), per mode.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/common/sharp_scaler.h"
#include "services/display.h"

namespace whisker {
namespace {

void BM_sharp_scale(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  std::vector<uint32_t> src(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < src.size(); ++i) src[i] = 0xFF000000u | default_palette[(i * 7 + i / 13) & 15];
  std::vector<uint32_t> dst(static_cast<size_t>(dw) * static_cast<size_t>(dh));
  SharpScaler scaler;
  scaler.configure(w, h, dw, dh);
  for (auto _ : state) {
    scaler.scale(src.data(), w * 4, dst.data(), dw * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_sharp_scale)
    ->ArgNames({"w", "h", "to_w", "to_h"})
    ->Args({320, 200, 1280, 960})
    ->Args({640, 480, 1280, 960})
    ->Args({640, 350, 1280, 960})
    ->Args({640, 480, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace whisker
