// The page's calls into the program: host/web/shell.html's script (the
// parts under host/web/page/) starts a run on its start gesture and talks
// to it through these.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "host/common/pc_keys.h"
#include "host/web/page_view.h"
#include "host/web/web_host.h"
#include "scenes/show.h"
#include "services/errors.h"

using namespace whisker;

namespace {
std::unique_ptr<WebHost> host;
bool running = false;
std::vector<int16_t> samples_out;
// The page's canvas and its screenshots.
PageView views[2];
}  // namespace

extern "C" {

// One whole show. time_cs: a fixed time of day in hundredths of a second
// since midnight, or -1 for the page's clock. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int whisker_run(int time_cs) {
  if (running) return exit_status::failed;
  std::optional<TimeOfDay> fixed;
  if (time_cs >= 0 && time_cs < 8'640'000)
    fixed = TimeOfDay{time_cs / 360000, time_cs / 6000 % 60, time_cs / 100 % 60, time_cs % 100};
  host = std::make_unique<WebHost>(fixed);
  running = true;
  int status = exit_status::ended;
  try {
    Services s(*host);
    host->attach(s.keyboard());
    status = play_show(s).status;
    host->finish(s.clock().now(), s.display());
    host->attach_none();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "whisker: %s\n", e.what());
    status = exit_status::failed;
  }
  running = false;
  return status;
}

// A key for the show (code, or 0 and a scan code); 0 when none is running
// or the type-ahead buffer was full.
EMSCRIPTEN_KEEPALIVE int whisker_key(int code, int scan) {
  if (!running || !host) return 0;
  return host->push_key({static_cast<uint8_t>(code), static_cast<uint8_t>(code ? 0 : scan)}) ? 1 : 0;
}

// A keydown from the page (KeyboardEvent.key as UTF-8 and its modifiers).
// 1 when it is one of the show's keys (the page then keeps it from the
// browser), 0 when it belongs to the browser.
EMSCRIPTEN_KEEPALIVE int whisker_dom_key(const char* key, int ctrl, int alt, int meta) {
  const std::optional<Key> k = dom_key(key, ctrl != 0, alt != 0, meta != 0);
  if (!k) return 0;
  if (running && host) host->push_key(*k);
  return 1;
}

// The show's sound so far, in samples.
EMSCRIPTEN_KEEPALIVE double whisker_sample_count() { return host ? static_cast<double>(host->sound().size()) : 0; }

// Samples [from, from + count) into a buffer the page copies at once;
// null when they are not there.
EMSCRIPTEN_KEEPALIVE const int16_t* whisker_samples(double from, int count) {
  if (!host || count < 0 || from < 0 || from + count > static_cast<double>(host->sound().size())) return nullptr;
  samples_out.resize(static_cast<size_t>(count) + 1);
  if (!host->sound().read(static_cast<int64_t>(from), count, samples_out.data())) return nullptr;
  return samples_out.data();
}

// The show's last frame scaled sharp into a width x height RGBA buffer
// (PageView::draw; view 0: the page's canvas, 1: a screenshot). The rows
// written are at whisker_sharp_rows(). Null when there is no frame yet or
// the size is out of range.
EMSCRIPTEN_KEEPALIVE const uint32_t* whisker_sharp(int view, int width, int height, int first, int end, int full) {
  if (!host || view < 0 || view > 1) return nullptr;
  return views[view].draw(host->frame_rgba(), host->frame_width(), host->frame_height(), width, height, first, end,
                          full != 0);
}

// The rows [first, end) the last whisker_sharp call of `view` wrote.
EMSCRIPTEN_KEEPALIVE const int* whisker_sharp_rows(int view) { return views[view == 1 ? 1 : 0].rows(); }

}  // extern "C"
