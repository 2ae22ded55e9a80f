// The wireframe scene: the turned corners, the tables they come from, and
// every frame read back from the pages (banners, lines, page roles), up to
// the hand-over to the credits.
#include "scenes/wireframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/recorder/recorder.h"
#include "scenes/show.h"
#include "scenes/scene_list.h"
#include "services/costs.h"
#include "services/errors.h"
#include "services/font.h"
#include "services/raster.h"
#include "services/services.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

// ---------------------------------------------------------------- geometry

struct Corners {
  int angle;
  std::array<std::array<int, 2>, 4> xy;  // work_x, work_y of vertices 0 to 3
};

const Corners corner_cases[] = {
    {0, {{{25, 25}, {25, -25}, {-25, -25}, {-25, 25}}}},
    {1, {{{25, 25}, {25, -25}, {-25, -25}, {-25, 25}}}},
    {359, {{{25, 25}, {25, -25}, {-25, -25}, {-25, 25}}}},
    {2, {{{24, 26}, {26, -24}, {-24, -26}, {-26, 24}}}},
    {30, {{{9, 34}, {34, -9}, {-9, -34}, {-34, 9}}}},
    {45, {{{0, 35}, {35, 0}, {0, -35}, {-35, 0}}}},
    {90, {{{-25, 25}, {25, 25}, {25, -25}, {-25, -25}}}},
    {180, {{{-25, -25}, {-25, 25}, {25, 25}, {25, -25}}}},
    {298, {{{34, -10}, {-10, -34}, {-34, 10}, {10, 34}}}},
};

TEST(WireframeGeometry, TurnedCorners) {
  Wireframe w;
  w.build();
  for (const Corners& k : corner_cases) {
    w.angle = static_cast<float>(k.angle);
    w.rotate_vertices();
    w.copy_to_screen();
    for (size_t v = 0; v < 4; ++v) {
      EXPECT_EQ(w.vertex_table[v].work_x, k.xy[v][0]) << "angle " << k.angle << " vertex " << v;
      EXPECT_EQ(w.vertex_table[v].work_y, k.xy[v][1]) << "angle " << k.angle << " vertex " << v;
      EXPECT_EQ(w.vertex_table[v].screen_x, k.xy[v][0]);
      EXPECT_EQ(w.vertex_table[v].screen_y, k.xy[v][1]);
      EXPECT_EQ(w.vertex_table[v].work_z, 0);
      EXPECT_EQ(w.vertex_table[v].model_z, 0);
    }
  }
}

TEST(WireframeGeometry, ModelAndStartingState) {
  Wireframe w;
  w.build();
  const int model[4][2] = {{25, 25}, {25, -25}, {-25, -25}, {-25, 25}};
  for (size_t v = 0; v < 4; ++v) {
    EXPECT_EQ(w.vertex_table[v].model_x, model[v][0]);
    EXPECT_EQ(w.vertex_table[v].model_y, model[v][1]);
    EXPECT_EQ(w.vertex_table[v].work_x, model[v][0]) << "the work copy starts as the model";
    EXPECT_EQ(w.vertex_table[v].work_y, model[v][1]);
    EXPECT_EQ(w.vertex_table[v].screen_x, 0);
    EXPECT_EQ(w.vertex_table[v].screen_y, 0);
  }
  EXPECT_EQ(w.figure_x, 1.0f);
  EXPECT_EQ(w.figure_y, 1.0f);
  EXPECT_EQ(w.bounce_direction, 2.0f);
}

TEST(WireframeGeometry, Tables) {
  Wireframe w;
  w.build();
  EXPECT_EQ(std::bit_cast<uint32_t>(radians_per_degree()), 0x3C8EFA36u);
  // The constant sits just above pi/180, so the quarter and half turns miss 0.
  EXPECT_LT(w.cos_table[90], -1.50e-7f);
  EXPECT_GT(w.cos_table[90], -1.60e-7f);
  EXPECT_LT(w.sin_table[180], -3.06e-7f);
  EXPECT_GT(w.sin_table[180], -3.16e-7f);
  EXPECT_EQ(w.cos_table[360], 0.0f);
  EXPECT_EQ(w.sin_table[360], 0.0f);
  EXPECT_EQ(w.cos_table[0], 1.0f);
  EXPECT_EQ(w.sin_table[0], 0.0f);
  EXPECT_EQ(w.sin_table[90], 1.0f);
  // Every entry is the single nearest the exact value at the built angle.
  const long double rpd = radians_per_degree();
  for (int d = 0; d < 360; ++d) {
    EXPECT_EQ(w.cos_table[static_cast<size_t>(d)], static_cast<float>(std::cos(d * rpd))) << d;
    EXPECT_EQ(w.sin_table[static_cast<size_t>(d)], static_cast<float>(std::sin(d * rpd))) << d;
  }
}

TEST(WireframeGeometry, NoResultNearATie) {
  Wireframe w;
  w.build();
  double nearest = 1;
  int worst_angle = -1;
  for (int a = 0; a < 360; ++a) {
    const double c = w.cos_table[static_cast<size_t>(a)], s = w.sin_table[static_cast<size_t>(a)];
    for (const Vertex& v : w.vertex_table) {
      for (double value : {v.model_y * c + v.model_x * s, v.model_x * c - v.model_y * s}) {
        const double from_tie = std::abs(value - std::floor(value) - 0.5);
        if (from_tie < nearest) {
          nearest = from_tie;
          worst_angle = a;
        }
      }
    }
  }
  std::printf("closest unrounded corner to a tie: %.6f from it, at angle %d\n", nearest, worst_angle);
  EXPECT_GT(nearest, 0.001);
}

// ---------------------------------------------------------------- frames

constexpr int width = 320, height = 200, cell = 8;
constexpr int white = 15;
constexpr std::string_view banner = "whisker y0!";

bool line_colour(uint8_t p) { return p >= 2 && p <= 5; }

// Does the cell show `ch` in white on black? A pixel in a line colour may be
// a line drawn over the text and matches either way.
bool cell_shows(const Image& img, int row, int column, uint8_t ch) {
  const uint8_t* g = font::glyph(cell, ch);
  for (int y = 0; y < cell; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t p = img.pixels[static_cast<size_t>(((row - 1) * cell + y) * img.width + (column - 1) * 8 + x)];
      if (line_colour(p)) continue;
      const bool ink = (g[y] & (0x80 >> x)) != 0;
      if (p != (ink ? white : 0)) return false;
    }
  return true;
}

struct Placed {
  int row, column;
  std::string_view text;
};

// Where the two banners stand after the frame whose banner_position rounds
// to c.
std::vector<Placed> expected_banners(int c) {
  if (c == 0) return {{7, 1, banner}, {11, 1, banner}};
  if (c == 5) return {{5, 4, banner}, {5, 15, banner.substr(10)}};
  if (c <= 23) return {{5, c, banner}, {c, 4, banner}};
  if (c == 24) return {{4, 24, banner}, {23, 4, banner}};
  if (c == 25) return {{4, 25, banner}, {25, 4, banner}};
  return {{5, c, banner}, {9, 1, banner}};
}

// Every placed character is there, and no white pixel lies outside them.
void expect_text_layout(const Image& img, const std::vector<Placed>& placed) {
  std::vector<bool> covered(static_cast<size_t>(40 * 25), false);
  for (const Placed& p : placed)
    for (size_t i = 0; i < p.text.size(); ++i) {
      const int column = p.column + static_cast<int>(i);
      EXPECT_TRUE(cell_shows(img, p.row, column, static_cast<uint8_t>(p.text[i])))
          << "'" << p.text[i] << "' at row " << p.row << " column " << column;
      covered[static_cast<size_t>((p.row - 1) * 40 + column - 1)] = true;
    }
  int stray = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (img.pixels[static_cast<size_t>(y * width + x)] == white &&
          !covered[static_cast<size_t>((y / cell) * 40 + x / 8)])
        ++stray;
  EXPECT_EQ(stray, 0) << "white pixels outside the banners";
}

bool page_blank(const Display& d, int page) {
  const Image img = d.page_image(page);
  return std::all_of(img.pixels, img.pixels + img.width * img.height, [](uint8_t p) { return p == 0; });
}

struct Line {
  int x1, y1, x2, y2, colour;
};

// The lines in their order, replayed with the page's own clipping; each
// line pixel shows its colour (a later line wins) and no other pixel is in
// a line colour.
void expect_lines(const Image& img, const std::vector<Line>& lines) {
  std::vector<uint8_t> reference(static_cast<size_t>(width * height), 0);
  for (const Line& l : lines)
    clipped_line_points(l.x1, l.y1, l.x2, l.y2, width, height, 0xFFFF,
                        [&](int x, int y) { reference[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(l.colour); });
  int wrong = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const uint8_t p = img.pixels[i];
    if (reference[i] ? p != reference[i] : line_colour(p)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// Keeps what the display is like when the credits begin.
class HandOverHost : public Recorder {
 public:
  explicit HandOverHost(Options o) : Recorder(std::move(o)) {}
  void scene_begins(const SceneInfo& scene, const Display& display) override {
    Recorder::scene_begins(scene, display);
    if (scene.number != 7) return;
    seen = true;
    mode = display.mode().mode;
    active = display.active_page();
    visual = display.visual_page();
    shown_blank = page_blank(display, display.visual_page());
  }
  bool seen = false;
  int mode = -1, active = -1, visual = -1;
  bool shown_blank = false;
};

// The scene as the show runs it, after the art display left mode 9.
struct WireframeRun {
  WireframeRun(Recorder::Options o = {}) : host(std::move(o)), s(host) {
    s.set_mode(9);
    s.begin_scene(show_scenes()[5]);
    setup_wireframe(s, w);
  }
  // One pass of the main loop; false once it went on to the credits, which
  // then run to the end as run_show has them.
  bool next_frame() {
    w.rotate_vertices();
    if (draw_frame(s, w)) {
      w.angle += 1;
      return true;
    }
    s.begin_scene(show_scenes()[6]);
    try {
      closing_credits(s);
    } catch (const ProgramEnded& e) {
      EXPECT_EQ(e.status, 0);
    }
    return false;
  }
  HandOverHost host;
  Services s;
  Wireframe w;
};

int banner_position_rounded(float figure_x) { return static_cast<int>(std::nearbyint(figure_x / 10.0f)); }

TEST(WireframeFrames, SetUpLeavesModeSevenBlankWithTheTrapArmed) {
  WireframeRun run;
  const Display& d = run.s.display();
  EXPECT_TRUE(run.s.errors_ignored());
  EXPECT_EQ(d.mode().mode, 7);
  EXPECT_EQ(d.active_page(), 0);
  EXPECT_EQ(d.visual_page(), 0);
  EXPECT_EQ(d.foreground(), white);
  for (int page = 0; page < 8; ++page) EXPECT_TRUE(page_blank(d, page)) << page;
}

TEST(WireframeFrames, EveryFrameReadBack) {
  WireframeRun run;
  const Display& d = run.s.display();
  // The c of the first frame with each figure_x the rounding rule names.
  const std::map<int, int> named_positions = {{5, 0}, {15, 2}, {25, 2}, {35, 4}, {45, 4}, {295, 30}};
  int frames = 0;
  int highest_y = 0, lowest_y = 1000;
  while (true) {
    const float figure_y_before = run.w.figure_y;
    if (!run.next_frame()) break;
    ++frames;
    const int figure_x = static_cast<int>(run.w.figure_x);
    SCOPED_TRACE("frame " + std::to_string(frames) + ", figure_x " + std::to_string(figure_x));
    ASSERT_EQ(run.w.figure_x, static_cast<float>(frames + 1));
    EXPECT_EQ(std::abs(run.w.figure_y - figure_y_before), 3.0f);
    highest_y = std::max(highest_y, static_cast<int>(run.w.figure_y));
    lowest_y = std::min(lowest_y, static_cast<int>(run.w.figure_y));

    const int c = banner_position_rounded(run.w.figure_x);
    if (auto named = named_positions.find(figure_x); named != named_positions.end()) {
      EXPECT_EQ(c, named->second);
    }
    const Image shown = d.page_image(0);
    expect_text_layout(shown, expected_banners(c));

    // Between frames page 0 is shown, page 2 is blank again with its cursor
    // at column 1, and page 1 was never touched.
    EXPECT_EQ(d.visual_page(), 0);
    EXPECT_EQ(d.active_page(), 0);
    EXPECT_TRUE(page_blank(d, 2));
    EXPECT_TRUE(page_blank(d, 1));
    EXPECT_EQ(d.page_cursor(2).column, 1);

    if (frames == 1) {
      EXPECT_EQ(run.w.figure_y, 4.0f);
      // The square at angle 0 around (2, 4): only its right and bottom
      // edges reach the page, cut at the top and left edges.
      int green = 0, magenta = 0, others = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const uint8_t p = shown.pixels[static_cast<size_t>(y * width + x)];
          if (p == 2) {
            ++green;
            EXPECT_TRUE(x == 27 && y <= 28) << x << "," << y;
          } else if (p == 5) {
            ++magenta;
            EXPECT_TRUE(y == 29 && x <= 27) << x << "," << y;
          } else if (p == 3 || p == 4) {
            ++others;
          }
        }
      EXPECT_EQ(green, 29);
      EXPECT_EQ(magenta, 28);
      EXPECT_EQ(others, 0) << "the top and left edges lie off the page";
      expect_lines(shown, {{27, 29, 27, -21, 2}, {27, -21, -23, -21, 3}, {-23, -21, -23, 29, 4}, {-23, 29, 27, 29, 5}});
    }
    if (frames == 299) {
      EXPECT_EQ(run.w.angle, 299.0f) << "the loop moved on after angle 298";
      EXPECT_EQ(run.w.figure_y, 40.0f);
      // Corners of angle 298 around (300, 40); the right ones are cut at x = 319.
      expect_lines(shown, {{334, 30, 290, 6, 2}, {290, 6, 266, 50, 3}, {266, 50, 310, 74, 4}, {310, 74, 334, 30, 5}});
      int at_right_edge = 0;
      for (int y = 0; y < height; ++y)
        if (line_colour(shown.pixels[static_cast<size_t>(y * width + 319)])) ++at_right_edge;
      EXPECT_GT(at_right_edge, 0);
    }
  }
  EXPECT_EQ(frames, 299);
  EXPECT_EQ(highest_y, 118);
  EXPECT_EQ(lowest_y, 1);

  // The 300th call: page 2, blank, is shown; nothing is drawn.
  EXPECT_EQ(run.w.figure_x, 301.0f);
  EXPECT_EQ(run.w.figure_y, 37.0f);
  ASSERT_TRUE(run.host.seen) << "the credits began";
  EXPECT_EQ(run.host.mode, 7);
  EXPECT_EQ(run.host.active, 2);
  EXPECT_EQ(run.host.visual, 2);
  EXPECT_TRUE(run.host.shown_blank);
}

TEST(WireframeFrames, BounceTurnsAtTheEnds) {
  WireframeRun run;
  std::vector<int> ys;
  for (int i = 0; i < 80; ++i) {
    ASSERT_TRUE(run.next_frame());
    ys.push_back(static_cast<int>(run.w.figure_y));
  }
  // 4, 7, ... 118 in the 39th frame, down to 1 in the 78th, then up again.
  for (int n = 1; n <= 39; ++n) EXPECT_EQ(ys[static_cast<size_t>(n - 1)], 1 + 3 * n) << n;
  for (int n = 40; n <= 78; ++n) EXPECT_EQ(ys[static_cast<size_t>(n - 1)], 118 - 3 * (n - 39)) << n;
  EXPECT_EQ(ys[78], 4);
  EXPECT_EQ(ys[79], 7);
}

// ---------------------------------------------------------------- trace and time

using support::parse_trace;
using support::TraceLine;

std::vector<double> numbers(const std::string& args) {
  std::vector<double> out;
  std::istringstream in(args);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

TEST(WireframeScene, TraceAndDuration) {
  Recorder::Options o;
  o.trace = true;
  HandOverHost host(o);
  Services s(host);
  s.set_mode(9);
  s.begin_scene(show_scenes()[5]);
  const int64_t start = s.clock().now();
  const uint64_t scrolls_before = s.display().scroll_count();
  show_wireframe(s);
  s.begin_scene(show_scenes()[6]);
  try {
    closing_credits(s);
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 0);
  }
  const std::vector<TraceLine> lines = parse_trace(host.trace_text());

  int64_t credits_begin = -1;
  int draw_lines = 0, flips = 0, copies = 0, refused = 0, accepted_moves = 0;
  int64_t line_points = 0;
  for (const TraceLine& l : lines) {
    if (l.scene == 7 && credits_begin < 0) {
      credits_begin = l.time_ns;
      EXPECT_EQ(l.op, "set_mode");
      EXPECT_EQ(l.args, "12 - - -");
    }
    if (l.scene != 6) continue;
    if (l.op == "draw_line") {
      ++draw_lines;
      const std::vector<double> a = numbers(l.args);
      ASSERT_EQ(a.size(), 6u);
      EXPECT_EQ(a[5], 0xFFFF);
      // Every position of the whole line costs, also the part clipped off.
      const int x1 = static_cast<int>(std::nearbyint(a[0])), y1 = static_cast<int>(std::nearbyint(a[1]));
      const int x2 = static_cast<int>(std::nearbyint(a[2])), y2 = static_cast<int>(std::nearbyint(a[3]));
      const int visible = clipped_line_points(x1, y1, x2, y2, width, height, 0xFFFF, [](int, int) {});
      line_points += std::max(std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1, visible);
    }
    if (l.op == "set_mode" && l.args == "7 0 2 2") ++flips;
    if (l.op == "copy_page") ++copies;
    if (l.op == "move_cursor") (l.result == "ok" ? accepted_moves : refused) += 1;
    if (l.result != "ok" && l.op != "move_cursor") ADD_FAILURE() << l.op << " " << l.args << " " << l.result;
  }
  EXPECT_EQ(draw_lines, 4 * 299);
  EXPECT_EQ(flips, 300);
  EXPECT_EQ(copies, 2 * 299);
  ASSERT_GE(credits_begin, 0) << "scene 7 began";
  const uint64_t scrolls = s.display().scroll_count() - scrolls_before;

  // The refused requests: both of the four frames with c = 0, the second
  // of the ten with c from 26 to 30 (banner_position 25.5 to 30).
  int expected_refused = 0, expected_scrolls = 0;
  for (int figure_x = 2; figure_x <= 300; ++figure_x) {
    const int c = banner_position_rounded(static_cast<float>(figure_x));
    expected_refused += (c == 0 ? 2 : 0) + (c >= 26 ? 1 : 0);
    expected_scrolls += (c == 24 || c == 25) ? 1 : 0;
  }
  EXPECT_EQ(refused, expected_refused);
  EXPECT_EQ(accepted_moves, 4 * 299 - expected_refused);
  EXPECT_EQ(static_cast<int>(scrolls), expected_scrolls);
  EXPECT_EQ(expected_scrolls, 20);

  // The set-up leaves mode 9 through the text mode for mode 7; every frame
  // prints 164 characters, draws its lines and copies two pages.
  const int64_t character = cost::character_ns + cost::character_per_pixel_ns * 8 * 8;
  const int64_t setup = cost::clear_graphics_per_pixel_ns * 640 * 350 + cost::mode_switch_ns +
                        cost::clear_text_per_cell_ns * 80 * 25 + cost::mode_switch_ns;
  const int64_t frames = 299 * (2 * cost::small_call_ns + 164 * character +
                                2 * cost::copy_graphics_per_pixel_ns * width * height) +
                         cost::small_call_ns * accepted_moves + cost::plot_point_ns * line_points +
                         cost::scroll_per_pixel_ns * 23 * 8 * width * expected_scrolls;
  const int64_t expected = setup + frames + cost::small_call_ns;  // and the 300th call's page switch
  const int64_t duration = credits_begin - start;
  std::printf("wireframe: %lld ns (%.4f s), %lld line points\n", static_cast<long long>(duration), duration / 1e9,
              static_cast<long long>(line_points));
  EXPECT_EQ(duration, expected);
  EXPECT_NEAR(duration / 1e9, 5.6, 0.15);
}

}  // namespace
}  // namespace whisker
