// One call of each drawing service as a scene makes it (through Services,
// so the bookkeeping of a call counts too).
#include <benchmark/benchmark.h>

#include <string>

#include "host/recorder/recorder.h"
#include "services/services.h"

namespace whisker {
namespace {

struct Screen {
  Recorder host{Recorder::Options{}};
  Services s{host};
  explicit Screen(int mode) { s.set_mode(mode); }
};

void BM_clear_screen(benchmark::State& state) {
  Screen screen(static_cast<int>(state.range(0)));
  for (auto _ : state) screen.s.clear_screen();
}
BENCHMARK(BM_clear_screen)->ArgName("mode")->Arg(12)->Arg(0);

void BM_copy_page(benchmark::State& state) {
  Screen screen(7);
  for (auto _ : state) screen.s.copy_page(0, 1);
}
BENCHMARK(BM_copy_page)->ArgName("mode")->Arg(7);

void BM_circle_r280(benchmark::State& state) {
  Screen screen(12);
  for (auto _ : state) screen.s.draw_circle(320, 240, 280, 14);
}
BENCHMARK(BM_circle_r280);

void BM_line_300px(benchmark::State& state) {
  Screen screen(12);
  // 300 points from end to end, on the diagonal where neither axis is trivial.
  for (auto _ : state) screen.s.draw_line(100, 100, 399, 250, 10);
}
BENCHMARK(BM_line_300px);

void BM_print_80_characters(benchmark::State& state) {
  Screen screen(static_cast<int>(state.range(0)));
  std::string line;
  for (int i = 0; i < 80; ++i) line += static_cast<char>('!' + i % 90);
  // Back to the top row each time, so no call scrolls the screen.
  for (auto _ : state) {
    screen.s.move_cursor(1, 1);
    screen.s.print_text(line, false);
  }
}
BENCHMARK(BM_print_80_characters)->ArgName("mode")->Arg(12)->Arg(0);

}  // namespace
}  // namespace whisker
