// The page's calls into the program: host/web/shell.html's script (the
// parts under host/web/page/) starts a run on its start gesture and talks
// to it through these.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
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

// One whole visit. time_cs: a fixed time of day in hundredths of a second
// since midnight, or -1 for the page's clock. again: 1 to go on with the
// visit there is (a seek after the end), 0 for a new one. The show runs
// again from the start for every seek. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int whisker_run(int time_cs, int again) {
  if (running) return exit_status::failed;
  std::optional<TimeOfDay> fixed;
  if (time_cs >= 0 && time_cs < 8'640'000)
    fixed = TimeOfDay{time_cs / 360000, time_cs / 6000 % 60, time_cs / 100 % 60, time_cs % 100};
  if (!host || !again)
    host = std::make_unique<WebHost>(fixed);
  else if (fixed)
    host->set_time_of_day(*fixed);
  running = true;
  int status = exit_status::ended;
  try {
    for (;;) {
      host->begin_run();
      Services s(*host);
      host->attach(s.keyboard(), s.clock(), s.display());
      status = play_show(s).status;
      if (host->restart_pending()) continue;
      host->finish(s.clock().now(), s.display());
      host->attach_none();
      break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "whisker: %s\n", e.what());
    status = exit_status::failed;
  }
  running = false;
  return status;
}

// The player: seek to `seconds` of virtual time (paused there or playing
// on), pause or play. A seek while no show runs takes effect when the
// next whisker_run(.., 1) begins.
EMSCRIPTEN_KEEPALIVE void whisker_seek(double seconds, int paused) {
  if (!host) host = std::make_unique<WebHost>(std::nullopt);
  if (!(seconds >= 0)) seconds = 0;
  if (seconds > 86400) seconds = 86400;
  host->seek(static_cast<int64_t>(seconds * 1e9 + 0.5), paused != 0);
}
EMSCRIPTEN_KEEPALIVE void whisker_pause(int paused) {
  if (host) host->set_paused(paused != 0);
}
EMSCRIPTEN_KEEPALIVE int whisker_paused() { return host && host->paused() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int whisker_seeking() { return host && host->seeking() ? 1 : 0; }
// The show's virtual time as the page shows it, in seconds.
EMSCRIPTEN_KEEPALIVE double whisker_time() { return host ? static_cast<double>(host->time_ns()) / 1e9 : 0; }

// The visit so far as the recorder's --keys text (UTF-8 of its bytes).
EMSCRIPTEN_KEEPALIVE const char* whisker_visit() {
  static std::string text;
  text = host ? host->visit() : std::string();
  return text.c_str();
}
// A visit to replay (a link's keys=); 0 when it is no key script.
EMSCRIPTEN_KEEPALIVE int whisker_set_visit(const char* keys) {
  if (!keys || running) return 0;
  if (!host) host = std::make_unique<WebHost>(std::nullopt);
  return host->set_visit(keys) ? 1 : 0;
}
// The time of day the visit's colours come from, in hundredths (read from
// the page's clock at the first call when the page gave none).
EMSCRIPTEN_KEEPALIVE int whisker_time_of_day() { return host ? host->time_of_day_cs() : -1; }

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
