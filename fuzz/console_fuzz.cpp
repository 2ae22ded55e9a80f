// The console's byte stream in every screen mode the show uses. After every
// byte the cursor is inside the grid (the console never leaves the pending
// column behind), the mode, pages and picture size stay as they were, the
// colours stay in range, and no page but the active one is touched. Fed in
// one piece or byte by byte, the stream leaves the same picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/clock.h"
#include "services/console.h"
#include "services/display.h"

namespace {

using namespace whisker;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

constexpr int modes[] = {0, 7, 8, 9, 12};

struct Setup {
  int mode, active, visual;
  Cursor start;
};

// Every page gets a line of its own first, so an untouched page is not
// merely a blank one.
void prepare(Display& d, const Setup& s) {
  if (s.mode != 0) d.set_mode(s.mode);
  for (int p = 0; p < d.mode().pages; ++p) {
    d.set_mode(s.mode, 0, p, p);
    d.print_text("page " + std::to_string(p), true);
  }
  d.set_mode(s.mode, 0, s.active, s.visual);
  d.place_cursor(s.start);
}

// The checks' own loops run over whole pages; guiding the fuzzer is the
// code under test's business, so they are kept out of its coverage.
// (Only clang knows the attribute; the test build's replay of the corpus,
// with any compiler, has no coverage to keep them out of.)
#ifdef __clang__
#define WHISKER_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define WHISKER_NO_COVERAGE
#endif

WHISKER_NO_COVERAGE std::vector<uint8_t> page_bytes(const Display& d, int page) {
  if (d.mode().text) {
    std::vector<uint8_t> out(static_cast<size_t>(3 * d.text_rows() * d.text_columns()));
    size_t i = 0;
    for (int r = 1; r <= d.text_rows(); ++r)
      for (int c = 1; c <= d.text_columns(); ++c) {
        const TextCell t = d.cell(page, r, c);
        out[i++] = t.character;
        out[i++] = t.foreground;
        out[i++] = t.background;
      }
    return out;
  }
  const Image img = d.page_image(page);
  return std::vector<uint8_t>(img.pixels, img.pixels + static_cast<size_t>(img.width * img.height));
}

WHISKER_NO_COVERAGE void check_picture_colours(const Display& d, int page) {
  if (!d.mode().text) {
    const Image img = d.page_image(page);
    for (int i = 0; i < img.width * img.height; ++i) check(img.pixels[i] <= 15, "pixels are colours 0..15");
    return;
  }
  for (int r = 1; r <= d.text_rows(); ++r)
    for (int col = 1; col <= d.text_columns(); ++col) {
      const TextCell t = d.cell(page, r, col);
      check(t.foreground <= 31 && t.background <= 7, "cells keep colours in range");
    }
}

void check_colours(const Display& d, const Console& c) {
  const int fg = c.foreground(), bg = c.background();
  check(fg >= 0 && fg <= (d.mode().text ? 31 : 15), "console foreground in range");
  check(bg >= 0 && bg <= 7, "console background in range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Setup s{};
  s.mode = modes[data[0] % 5];
  const ModeInfo& info = *find_mode(s.mode);
  s.active = data[1] % info.pages;
  s.visual = (data[1] / 16) % info.pages;
  s.start = {1 + data[2] % info.rows, 1 + data[3] % info.columns};
  const std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);

  VirtualClock clock;
  Display display(clock);
  prepare(display, s);
  Console console(display, [] {});

  std::vector<std::vector<uint8_t>> others(static_cast<size_t>(info.pages));
  std::vector<Cursor> other_cursors(static_cast<size_t>(info.pages));
  for (int p = 0; p < info.pages; ++p) {
    if (p == s.active) continue;
    others[static_cast<size_t>(p)] = page_bytes(display, p);
    other_cursors[static_cast<size_t>(p)] = display.page_cursor(p);
  }
  const Image first = display.page_image(s.active);

  for (const char ch : stream) {
    console.write(static_cast<uint8_t>(ch));
    const Cursor c = display.cursor();
    check(c.row >= 1 && c.row <= display.text_rows(), "cursor row inside the grid");
    check(c.column >= 1 && c.column <= display.text_columns(), "cursor column inside the grid");
    check(display.mode().mode == s.mode && display.active_page() == s.active && display.visual_page() == s.visual,
          "the console keeps the mode and pages");
    check_colours(display, console);
  }

  const Image last = display.page_image(s.active);
  check(last.width == first.width && last.height == first.height, "the picture keeps its size");
  check_picture_colours(display, s.active);
  for (int p = 0; p < info.pages; ++p) {
    if (p == s.active) continue;
    check(page_bytes(display, p) == others[static_cast<size_t>(p)], "other pages are untouched");
    check(display.page_cursor(p) == other_cursors[static_cast<size_t>(p)], "other pages keep their cursors");
  }

  // The same stream in one write gives the same picture and cursor.
  VirtualClock clock2;
  Display whole(clock2);
  prepare(whole, s);
  Console console2(whole, [] {});
  console2.write(stream);
  check(whole.cursor() == display.cursor(), "one write or many: the same cursor");
  check(page_bytes(whole, s.active) == page_bytes(display, s.active), "one write or many: the same picture");
  check(console2.foreground() == console.foreground() && console2.background() == console.background(),
        "one write or many: the same colours");
  return 0;
}
