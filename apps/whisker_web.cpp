// whisker20.html: the show in a web page. The page (host/web/shell.html)
// starts a run on its start gesture and talks to it through these calls.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "host/common/pc_keys.h"
#include "host/common/sharp_scaler.h"
#include "host/web/web_host.h"
#include "scenes/show.h"
#include "services/errors.h"

using namespace whisker;

namespace {
std::unique_ptr<WebHost> host;
bool running = false;
std::vector<int16_t> samples_out;

// The picture as the page shows it, scaled here with the window's own rule
// and code (the same look, pixel for pixel), so that the page only copies
// the rows that changed into its canvas: without a GPU, a canvas's drawImage
// of a scaled picture costs the browser far more than the scaling does here.
// Two of them: the page's canvas and its screenshots.
struct SharpView {
  SharpScaler scaler;
  std::vector<uint32_t> pixels;
  int rows[2] = {0, 0};  // the destination rows written by the last call
};
SharpView views[2];
// A canvas larger than this (in pixels) is not drawn: 8K by 4K and more.
constexpr int64_t max_view_pixels = int64_t{8192} * 4608;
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

// The show's last frame scaled sharp into a width x height RGBA buffer,
// 4:3 with black bars (view 0: the page's canvas, 1: a screenshot). Only the
// rows showing frame rows first .. end-1 are written, and the rows beside
// them that blend with them; all of them, bars included, when `full` or the
// size changed. The rows written are at whisker_sharp_rows(). Null when
// there is no frame yet or the size is out of range.
EMSCRIPTEN_KEEPALIVE const uint32_t* whisker_sharp(int view, int width, int height, int first, int end, int full) {
  if (!host || view < 0 || view > 1 || width < 1 || height < 1 ||
      static_cast<int64_t>(width) * height > max_view_pixels)
    return nullptr;
  const int fw = host->frame_width(), fh = host->frame_height();
  if (fw < 1 || fh < 1) return nullptr;
  SharpView& v = views[view];
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (v.scaler.src_width() != fw || v.scaler.src_height() != fh || v.scaler.dst_width() != width ||
      v.scaler.dst_height() != height || v.pixels.size() != size) {
    v.scaler.configure(fw, fh, width, height, {}, SharpScaler::Step::covering);
    v.pixels.assign(size, 0);
    full = 1;
  }
  const auto* src = reinterpret_cast<const uint32_t*>(host->frame_rgba());
  const int pitch = width * 4;
  if (full) {
    v.scaler.clear_bars(v.pixels.data(), pitch);
    v.scaler.scale(src, fw * 4, v.pixels.data(), pitch);
    v.rows[0] = 0;
    v.rows[1] = height;
  } else {
    const RowSpan span = v.scaler.scale(src, fw * 4, v.pixels.data(), pitch, first, end);
    v.rows[0] = span.first;
    v.rows[1] = std::max(span.first, span.end);
  }
  return v.pixels.data();
}

// The rows [first, end) the last whisker_sharp call of `view` wrote.
EMSCRIPTEN_KEEPALIVE const int* whisker_sharp_rows(int view) { return views[view == 1 ? 1 : 0].rows; }

}  // extern "C"
