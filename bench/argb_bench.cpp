// One refresh's conversion of the 640x480 page to the window's texture.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/common/palette.h"

namespace whisker {
namespace {

void BM_convert_to_argb_640x480(benchmark::State& state) {
  constexpr int w = 640, h = 480;
  std::vector<uint8_t> page(static_cast<size_t>(w * h));
  // Indices stay within 0 to 15: row 0 runs 0, 7, 14, 5 and row 1, as 640 * 7 is a multiple of 16,
  // runs 1, 8, 15, 6.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>((i * 7 + i / w) & 15);
  std::vector<uint32_t> texture(static_cast<size_t>(w * h));
  const Image img{w, h, page.data()};
  for (auto _ : state) {
    convert_to_argb(img, texture.data(), w * 4);
    benchmark::DoNotOptimize(texture.data());
    benchmark::ClobberMemory();
  }
  // Counts the bytes written, four a pixel: 1,228,800 per conversion.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_convert_to_argb_640x480)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace whisker
