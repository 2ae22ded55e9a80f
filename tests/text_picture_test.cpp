// How the text mode is pictured: the blink attribute's two phases on the
// adapter's refresh count, and the VGA adapter's 9-pixel cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "services/clock.h"
#include "services/display.h"
#include "services/errors.h"
#include "services/font.h"
#include "services/services.h"
#include "tests/screen_reader.h"

namespace whisker {
namespace {

// The first pixel of a glyph's cell (8 or 9 pixels wide) that the glyph sets.
int set_pixel_x(uint8_t ch, int row_in_cell) {
  const uint8_t bits = font::glyph(16, ch)[row_in_cell];
  for (int x = 0; x < 8; ++x)
    if (bits & (0x80 >> x)) return x;
  return -1;
}

int pixel(const Image& img, int x, int y) { return img.pixels[static_cast<size_t>(y * img.width + x)]; }

// 'A' in blinking red (4 + 16) on blue, then 'B' in steady yellow on blue.
void write_blinking_a(Display& d) {
  d.set_colour(20);
  d.write_char('A', 20, 1, d.print_flow());
  d.write_char('B', 14, 1, d.print_flow());
}

TEST(Blink, ShowsSixteenRefreshesThenTheBackgroundForSixteen) {
  VirtualClock clock;
  Display d(clock);
  write_blinking_a(d);
  const int ax = set_pixel_x('A', 8), bx = 8 + set_pixel_x('B', 8);
  ASSERT_GE(ax, 0);
  struct Seen {
    int refresh;
    int a, b;
  };
  std::vector<Seen> changes;
  int last_a = -1;
  for (int n = 0; n < 64; ++n) {
    d.vertical_refresh();
    const Image img = d.visual_image();
    const int a = pixel(img, ax, 8), b = pixel(img, bx, 8);
    EXPECT_EQ(b, 14) << "steady text never blinks, refresh " << n;
    if (a != last_a) changes.push_back({n, a, b});
    last_a = a;
  }
  // Refreshes 0-15 red, 16-31 blue (the background), 32-47 red, 48-63 blue.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].refresh, 0);
  EXPECT_EQ(changes[0].a, 4);
  EXPECT_EQ(changes[1].refresh, 16);
  EXPECT_EQ(changes[1].a, 1);
  EXPECT_EQ(changes[2].refresh, 32);
  EXPECT_EQ(changes[2].a, 4);
  EXPECT_EQ(changes[3].refresh, 48);
  EXPECT_EQ(changes[3].a, 1);
}

TEST(Blink, TheDarkPhaseIsTheWholeCellInItsBackground) {
  VirtualClock clock;
  Display d(clock);
  d.write_char(0xDB, 31, 6, d.print_flow());  // a full block, blinking white on brown
  for (int n = 0; n <= 16; ++n) d.vertical_refresh();  // refresh 16 is the first dark one
  ASSERT_FALSE(d.blink_visible());
  const Image img = d.visual_image();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(pixel(img, x, y), 6) << x << "," << y;
  // The cell itself keeps its character and colours.
  EXPECT_EQ(d.cell(0, 1, 1), (TextCell{0xDB, 31, 6}));
}

TEST(Blink, TheScreenChangesOnlyWhenItHasBlinkingTextAndThePhaseTurns) {
  VirtualClock clock;
  Display d(clock);
  d.write_char('x', 7, 0, d.print_flow());
  uint64_t serial = d.visual_serial();
  for (int n = 0; n < 100; ++n) d.vertical_refresh();
  EXPECT_EQ(d.visual_serial(), serial) << "no blinking text: nothing to present again";

  write_blinking_a(d);
  serial = d.visual_serial();
  int changes = 0;
  for (int n = 0; n < 160; ++n) {
    d.vertical_refresh();
    if (d.visual_serial() != serial) ++changes;
    serial = d.visual_serial();
  }
  EXPECT_EQ(changes, 10) << "one change every 16 refreshes";

  // Blinking text on a page that is not shown changes nothing on the screen.
  d.set_mode(0, {}, 0, 1);
  serial = d.visual_serial();
  for (int n = 0; n < 64; ++n) d.vertical_refresh();
  EXPECT_EQ(d.visual_serial(), serial);
}

TEST(Blink, GraphicsModesHaveNoBlinkAttribute) {
  VirtualClock clock;
  Display d(clock);
  d.set_mode(12);
  EXPECT_THROW(d.set_colour(20), RunTimeError);
  d.print_text("steady", false);
  const uint64_t serial = d.visual_serial();
  const std::vector<uint8_t> before(d.visual_image().pixels, d.visual_image().pixels + 640 * 480);
  for (int n = 0; n < 40; ++n) d.vertical_refresh();
  EXPECT_EQ(d.visual_serial(), serial);
  const Image after = d.visual_image();
  EXPECT_EQ(std::vector<uint8_t>(after.pixels, after.pixels + 640 * 480), before);
}

// The services drive the blink from the virtual clock's refreshes: frames of
// both phases, 16 refreshes (16/70 s) apart.
TEST(Blink, RunsOnTheVirtualClocksRefreshes) {
  struct FrameHost : Recorder {
    FrameHost() : Recorder(Options{}) {}
    void refresh(int64_t t_ns, const Display& display) override {
      Recorder::refresh(t_ns, display);
      const Image img = display.visual_image();
      const int a = img.pixels[static_cast<size_t>(8 * img.width + x)];
      if (a != last) changes.push_back({t_ns, a});
      last = a;
    }
    int x = 0, last = -1;
    std::vector<std::pair<int64_t, int>> changes;
  } host;
  host.x = set_pixel_x('A', 8);
  Services s(host);
  s.set_colour(18);  // blinking green
  s.print_text("A", false);
  s.counting_pause(60000);  // 0.6 s
  ASSERT_GE(host.changes.size(), 3u);
  EXPECT_EQ(host.changes[1].second, 0);
  EXPECT_EQ(host.changes[2].second, 2);
  for (size_t i = 2; i < host.changes.size(); ++i) {
    const int64_t apart = host.changes[i].first - host.changes[i - 1].first;
    EXPECT_NEAR(static_cast<double>(apart), 16e9 / 70, 1.0) << i;
  }
}

// ---------------------------------------------------------------- VGA cells

TEST(VgaText, DefaultPictureIs640By400) {
  VirtualClock clock;
  Display d(clock);
  const Image img = d.visual_image();
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.height, 400);
}

TEST(VgaText, NineDotCellsRepeatTheEighthColumnOnlyForLineDrawing) {
  VirtualClock clock;
  Display d(clock);
  d.set_vga_text(true);
  // Every code in its own cell, 80 to a row, white on blue.
  for (int ch = 0; ch < 256; ++ch)
    d.put_cell(ch / 80 + 1, ch % 80 + 1, static_cast<uint8_t>(ch), 15, 1);
  const Image img = d.visual_image();
  ASSERT_EQ(img.width, 720);
  ASSERT_EQ(img.height, 400);
  for (int ch = 0; ch < 256; ++ch) {
    const int x0 = (ch % 80) * 9, y0 = (ch / 80) * 16;
    const uint8_t* g = font::glyph(16, static_cast<uint8_t>(ch));
    const bool joins = ch >= 0xC0 && ch <= 0xDF;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(pixel(img, x0 + x, y0 + y), (g[y] & (0x80 >> x)) ? 15 : 1) << ch << " " << x << "," << y;
      const int ninth = joins && (g[y] & 1) ? 15 : 1;
      ASSERT_EQ(pixel(img, x0 + 8, y0 + y), ninth) << "code " << ch << " row " << y;
    }
  }
  // A horizontal rule and a full block join up; a shade keeps its gap.
  const int rule = 0xC4, block = 0xDB, shade = 0xB1;
  int rule_row = 0;
  while (rule_row < 15 && font::glyph(16, rule)[rule_row] != 0xFF) ++rule_row;
  EXPECT_EQ(pixel(img, (rule % 80) * 9 + 8, (rule / 80) * 16 + rule_row), 15);
  EXPECT_EQ(pixel(img, (block % 80) * 9 + 8, (block / 80) * 16 + 8), 15);
  int shade_ninth = 0;
  for (int y = 0; y < 16; ++y) shade_ninth += pixel(img, (shade % 80) * 9 + 8, (shade / 80) * 16 + y) == 15;
  EXPECT_EQ(shade_ninth, 0);
}

TEST(VgaText, BlinkingLineDrawingGoesDarkInAllNineColumns) {
  VirtualClock clock;
  Display d(clock);
  d.set_vga_text(true);
  d.put_cell(1, 1, 0xDB, 20, 3);
  for (int n = 0; n <= 16; ++n) d.vertical_refresh();  // refresh 16 is the first dark one
  const Image img = d.visual_image();
  for (int x = 0; x < 9; ++x) EXPECT_EQ(pixel(img, x, 5), 3) << x;
}

TEST(VgaText, GraphicsModesAreUnchanged) {
  VirtualClock clock;
  Display d(clock);
  d.set_vga_text(true);
  for (int mode : {7, 8, 9, 12}) {
    d.set_mode(mode);
    const Image img = d.visual_image();
    EXPECT_EQ(img.width, find_mode(mode)->width) << mode;
    EXPECT_EQ(img.height, find_mode(mode)->height) << mode;
  }
  d.set_mode(0);
  EXPECT_EQ(d.visual_image().width, 720);
}

TEST(VgaText, TurningItOnChangesTheScreen) {
  VirtualClock clock;
  Display d(clock);
  const uint64_t serial = d.visual_serial();
  d.set_vga_text(true);
  EXPECT_NE(d.visual_serial(), serial);
}

}  // namespace
}  // namespace whisker
