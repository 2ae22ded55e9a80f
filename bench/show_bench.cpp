// The whole show on the headless host: as the tests run it (nothing written)
// and as the recorder runs it with every changed frame written out.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_dir.h"
#include "host/recorder/recorder.h"
#include "host/recorder/key_script.h"
#include "scenes/show.h"
#include "services/errors.h"

namespace whisker {
namespace {

// The menu's answers: paged through "more" in mode 9, or all at once in
// text mode.
constexpr const char* paged_mode_9 = " 2\\rs\\r          ";
constexpr const char* unpaged_text = " 0\\rn\\r";

Recorder::Options show_options(const char* keys) {
  Recorder::Options o;
  o.time = TimeOfDay{12, 34, 56, 78};
  o.keys = *parse_key_script(keys);
  return o;
}

// One whole show; false if it did not reach its end.
bool play(Recorder& host) {
  Services s(host);
  const ShowEnd end = play_show(s);
  return !end.stopped && end.status == 0 && host.write_error().empty();
}

void BM_whole_show(benchmark::State& state, const char* keys) {
  bench::InPackDir here;
  const Recorder::Options options = show_options(keys);
  int refreshes = 0;
  for (auto _ : state) {
    Recorder host(options);
    if (!play(host)) {
      state.SkipWithError("the show did not reach its end");
      return;
    }
    refreshes = host.refreshes();
  }
  state.counters["refreshes"] = refreshes;
}
BENCHMARK_CAPTURE(BM_whole_show, paged_mode_9, paged_mode_9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_whole_show, unpaged_text, unpaged_text)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_recorder_frames(benchmark::State& state) {
  bench::InPackDir here;
  Recorder::Options options = show_options(paged_mode_9);
  options.out_dir = bench::pack_dir() + "/record";
  options.frames = true;
  std::filesystem::create_directories(options.out_dir);
  int64_t frames = 0;
  int per_show = 0;
  for (auto _ : state) {
    Recorder host(options);
    if (!play(host)) {
      state.SkipWithError(("the recorder stopped: " + host.write_error()).c_str());
      return;
    }
    per_show = host.frames_written();
    frames += per_show;
  }
  state.counters["frames"] = per_show;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_recorder_frames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace whisker
