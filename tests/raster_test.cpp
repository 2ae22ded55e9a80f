/*
 * Pins down, pixel by pixel, how lines and circles are rasterised, how lines are cut to a page,
 * and which colour and radius arguments are accepted or refused. The walkers hand points to a
 * callback and return a count, so the helpers gather points into a vector where drawing order
 * matters and into a set where only coverage does. Circle tests take their vertical scale from the
 * mode table through find_mode. Refused arguments must throw RunTimeError, and the tests compare
 * its code.
 */
#include "services/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "services/display.h"
#include "services/errors.h"

namespace whisker {
namespace {

using Points = std::vector<LinePoint>;
using PixelSet = std::set<std::pair<int, int>>;

// The default style has all sixteen bits set, so every visited position is plotted. The returned
// count is dropped; tests that need it call line_points themselves.
Points walk_line(int x1, int y1, int x2, int y2, uint16_t style = 0xFFFF) {
  Points out;
  line_points(x1, y1, x2, y2, style, [&](int x, int y) { out.push_back({x, y}); });
  return out;
}

Points walk_circle(int cx, int cy, int r, int aspect) {
  Points out;
  circle_points(cx, cy, r, aspect, [&](int x, int y) { out.push_back({x, y}); });
  return out;
}

// Order and duplicates are lost, so two walks compare equal when they cover the same pixels,
// however often and in whatever sequence they were yielded.
PixelSet as_set(const Points& points) {
  PixelSet s;
  for (const LinePoint& p : points) s.insert({p.x, p.y});
  return s;
}

// Mirrors one octant's offsets into the full outline, relative to (0, 0).
PixelSet symmetric(std::initializer_list<std::pair<int, int>> offsets) {
  // Only signs are flipped; x and y are not swapped, so a caller lists (1, 2) and (2, 1)
  // separately. That lets the list describe an outline squashed vertically. Zero offsets collapse
  // in the set: (0, 1) gives two points, (1, 2) gives four.
  PixelSet s;
  for (auto [x, y] : offsets) {
    for (int sx : {1, -1})
      for (int sy : {1, -1}) s.insert({sx * x, sy * y});
  }
  return s;
}

// Returns the caught code so the caller can repeat the comparison with the refused value in its
// message. With no throw it records a failure and returns 0, which matches neither 5 nor 6. Any
// other exception type passes through to the test framework.
int error_code_of(int code, auto&& call) {
  try {
    call();
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code(), code);
    return e.code();
  }
  ADD_FAILURE() << "no run-time error";
  return 0;
}

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
  Points pixels;  // in drawing order
};

// The minor axis moves on the very first step, earlier than nearest-pixel rounding would. For 0,0
// to 10,3 the row changes at x = 1, 5 and 8, where rounding 0.3x would change it at 2, 5 and 9.
// Ends are put in order of x, except that a vertical line runs as given.
TEST(LinePoints, ExactPixelsInDrawingOrder) {
  const std::vector<LineCase> cases = {
      {"early first step", 0, 0, 4, 1, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"reversed ends start at the smaller x", 4, 1, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"horizontal given right to left", 5, 7, 1, 7, {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}}},
      {"vertical upwards", 3, 5, 3, 1, {{3, 5}, {3, 4}, {3, 3}, {3, 2}, {3, 1}}},
      {"single point", 2, 2, 2, 2, {{2, 2}}},
      {"shallow", 0, 0, 10, 3,
       {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 3}, {9, 3}, {10, 3}}},
      {"shallow upwards", 0, 3, 10, 0,
       {{0, 3}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 0}, {9, 0}, {10, 0}}},
      {"steep", 0, 0, 1, 4, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {"steep reversed goes up from the left end", 1, 0, 0, 4, {{0, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 0}}},
      {"steep, three columns", 2, 0, 5, 9,
       {{2, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 4}, {4, 5}, {4, 6}, {5, 7}, {5, 8}, {5, 9}}},
      {"diagonal", 0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk_line(c.x1, c.y1, c.x2, c.y2), c.pixels);
  }
}

// Over a grid of ends, every line is 8-connected, visits max(dx, ady) + 1
// positions and finishes exactly on its far end, despite the early first
// step.
TEST(LinePoints, ReachesTheFarEndConnected) {
  for (int x1 = -2; x1 <= 9; ++x1)
    for (int y1 = -2; y1 <= 9; ++y1)
      for (int x2 = -2; x2 <= 9; ++x2)
        for (int y2 = -2; y2 <= 9; ++y2) {
          Points p;
          int visited = line_points(x1, y1, x2, y2, 0xFFFF,
                                    [&](int x, int y) { p.push_back({x, y}); });
          ASSERT_EQ(visited, std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1);
          ASSERT_EQ(static_cast<int>(p.size()), visited);
          // The walk goes left to right, so the far end is the one with the larger x. With equal x
          // nothing is swapped and it is the second end.
          LinePoint far = x1 > x2 ? LinePoint{x1, y1} : LinePoint{x2, y2};
          ASSERT_EQ(p.back(), far) << x1 << "," << y1 << "-" << x2 << "," << y2;
          for (size_t i = 1; i < p.size(); ++i) {
            ASSERT_LE(std::abs(p[i].x - p[i - 1].x), 1);
            ASSERT_LE(std::abs(p[i].y - p[i - 1].y), 1);
          }
          // Compared as sets because a vertical line given the other way round yields the same
          // pixels in the opposite order.
          ASSERT_EQ(as_set(p), as_set(walk_line(x2, y2, x1, y1)));
        }
}

// The highest bit governs the first position: 0x8000 plots x = 0 and 0x0001 plots x = 15.
TEST(LinePoints, StyleRotatesAndRestartsEachCall) {
  struct StyleCase {
    uint16_t style;
    int length;  // pixels along row 0 from x = 0
    std::vector<int> plotted_x;
  };
  const std::vector<StyleCase> cases = {
      {0xFFFF, 5, {0, 1, 2, 3, 4}},
      {0xAAAA, 5, {0, 2, 4}},
      {0x5555, 5, {1, 3}},
      {0x0000, 5, {}},
      // A rotation, not a shift: the lone bit comes round again after 16.
      {0x8000, 18, {0, 16}},
      {0x0001, 18, {15}},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.style);
    // The second call would expose a pattern carried over: after five positions 0xAAAA would
    // resume on a clear bit and plot 1 and 3 instead of 0, 2 and 4.
    for (int call = 0; call < 2; ++call) {
      std::vector<int> xs;
      int visited = line_points(0, 0, c.length - 1, 0, c.style, [&](int x, int y) {
        EXPECT_EQ(y, 0);
        xs.push_back(x);
      });
      // Positions the style leaves blank still count as visited, so style 0x0000 returns 5 while
      // plotting nothing.
      EXPECT_EQ(visited, c.length);
      EXPECT_EQ(xs, c.plotted_x);
    }
  }
}

// An empty expected value means no part of the line is on the page. Otherwise the segment keeps
// the ends in the order they were given.
struct ClipCase {
  const char* name;
  int x1, y1, x2, y2;
  std::optional<Segment> expected;
};

// A 10 x 8 page: x 0..9, y 0..7.
TEST(ClipLine, CutsAtEachEdgeWithTheRoundedCrossing) {
  // Ties round to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2. In "misses the
  // corner" one end is left of the page and the other above it, so no single side rules the line
  // out; it meets x = 0 at y = -3, already off the page.
  const std::vector<ClipCase> cases = {
      {"inside untouched", 1, 2, 8, 6, Segment{1, 2, 8, 6}},
      {"left", -2, 0, 2, 2, Segment{0, 1, 2, 2}},
      {"left, crossing 1/3 rounds down", -1, -1, 2, 1, Segment{0, 0, 2, 1}},
      {"left, tie 0.5 goes to 0", -1, 0, 1, 1, Segment{0, 0, 1, 1}},
      {"left, tie 1.5 goes to 2", -1, 1, 1, 2, Segment{0, 2, 1, 2}},
      {"right", 8, 0, 12, 4, Segment{8, 0, 9, 1}},
      {"right, tie 2.5 goes to 2", 8, 2, 10, 3, Segment{8, 2, 9, 2}},
      {"top", 0, -3, 6, 3, Segment{3, 0, 6, 3}},
      {"top, tie 3.5 goes to 4", 3, -1, 4, 1, Segment{4, 0, 4, 1}},
      {"bottom", 0, 5, 4, 9, Segment{0, 5, 2, 7}},
      {"both ends, left and right", -4, 3, 14, 3, Segment{0, 3, 9, 3}},
      {"one end left and above", -4, -2, 4, 2, Segment{0, 0, 4, 2}},
      {"vertical through top and bottom", 5, -10, 5, 20, Segment{5, 0, 5, 7}},
      {"wholly left", -5, 0, -1, 7, std::nullopt},
      {"wholly below", 0, 8, 9, 20, std::nullopt},
      {"wholly right", 10, 0, 30, 0, std::nullopt},
      {"misses the corner", -5, 2, 2, -5, std::nullopt},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_line(c.x1, c.y1, c.x2, c.y2, 10, 8), c.expected);
    // The crossing is exact, so the order of the ends cannot move the cut.
    std::optional<Segment> back = clip_line(c.x2, c.y2, c.x1, c.y1, 10, 8);
    ASSERT_EQ(back.has_value(), c.expected.has_value());
    if (back) {
      EXPECT_EQ((Segment{back->x2, back->y2, back->x1, back->y1}), *c.expected);
    }
  }
}

// The ends range past all four sides of the page. The ASSERT sits in the callback, so a failure
// leaves only that callback and the walk goes on.
TEST(ClipLine, ClippedWalkStaysOnThePage) {
  for (int x1 = -6; x1 <= 15; x1 += 3)
    for (int y1 = -6; y1 <= 13; y1 += 2)
      for (int x2 = -6; x2 <= 15; x2 += 2)
        for (int y2 = -6; y2 <= 13; y2 += 3) {
          clipped_line_points(x1, y1, x2, y2, 10, 8, 0xFFFF, [&](int x, int y) {
            ASSERT_TRUE(x >= 0 && x < 10 && y >= 0 && y < 8)
                << x1 << "," << y1 << "-" << x2 << "," << y2 << " at " << x << "," << y;
          });
        }
}

// The wireframe's first frame in the 320 x 200 mode: two of its sides lie
// off the page, the other two are cut at the top and at the left edge.
TEST(ClipLine, WireframeFirstFrame) {
  struct Side {
    int x1, y1, x2, y2;
    int visited;
    int min_x, max_x, min_y, max_y;
  };
  const Side sides[] = {
      {27, 29, 27, -21, 30, 27, 27, 0, 29},
      {27, -21, -23, -21, 0, 0, 0, 0, 0},
      {-23, -21, -23, 29, 0, 0, 0, 0, 0},
      {-23, 29, 27, 29, 28, 0, 27, 29, 29},
  };
  for (const Side& s : sides) {
    SCOPED_TRACE(testing::Message() << s.x1 << "," << s.y1 << "-" << s.x2 << "," << s.y2);
    Points p;
    int visited = clipped_line_points(s.x1, s.y1, s.x2, s.y2, 320, 200, 0xFFFF,
                                      [&](int x, int y) { p.push_back({x, y}); });
    EXPECT_EQ(visited, s.visited);
    // Equal sizes show that no pixel was yielded twice.
    ASSERT_EQ(static_cast<int>(as_set(p).size()), s.visited);
    // An empty range would make minmax_element return its end iterators, which must not be
    // dereferenced. The zero bounds in those rows are therefore never compared.
    if (p.empty()) continue;
    auto [lo_x, hi_x] = std::minmax_element(p.begin(), p.end(),
                                            [](auto a, auto b) { return a.x < b.x; });
    auto [lo_y, hi_y] = std::minmax_element(p.begin(), p.end(),
                                            [](auto a, auto b) { return a.y < b.y; });
    EXPECT_EQ(lo_x->x, s.min_x);
    EXPECT_EQ(hi_x->x, s.max_x);
    EXPECT_EQ(lo_y->y, s.min_y);
    EXPECT_EQ(hi_y->y, s.max_y);
  }
}

TEST(CirclePoints, RadiusZeroYieldsTheCentreEightTimes) {
  Points p = walk_circle(5, 6, 0, find_mode(12)->aspect);
  EXPECT_EQ(p, Points(8, LinePoint{5, 6}));
}

TEST(CirclePoints, EightPointsPerPassInTheirOrder) {
  // Radius 2: passes at (x, y) = (0, 2), (1, 2), (2, 1).
  Points p = walk_circle(10, 20, 2, find_mode(12)->aspect);
  ASSERT_EQ(p.size(), 24u);
  // Each pass gives (+x, +y), (-x, +y), (+x, -y), (-x, -y), then the same four with x and y
  // exchanged. The second pass is the first whose eight points all differ, so it shows the whole
  // order.
  const Points second_pass = {{11, 22}, {9, 22}, {11, 18}, {9, 18},
                              {12, 21}, {8, 21}, {12, 19}, {8, 19}};
  EXPECT_EQ(Points(p.begin() + 8, p.begin() + 16), second_pass);
}

TEST(CirclePoints, SmallOutlinesPerAspect) {
  struct CircleCase {
    const char* name;
    int r, aspect;
    PixelSet offsets;
  };
  // Scaling is by aspect / 256, rounded: 3 * 213 / 256 = 2.496 gives 2. Scaled points may
  // coincide, hence the sets. In mode 8 the pass (1, 4) yields (4, 0) again, because 107 takes a
  // vertical offset of 1 down to 0.
  const std::vector<CircleCase> cases = {
      {"radius 1", 1, find_mode(12)->aspect, symmetric({{0, 1}, {1, 0}})},
      {"radius 2", 2, find_mode(12)->aspect, symmetric({{0, 2}, {2, 0}, {1, 2}, {2, 1}})},
      // Radius 4 passes at (0,4) (1,4) (2,3) (3,3); the aspect scales only
      // the vertical offsets: 213 maps 0..4 to 0 1 2 2 3, 107 to 0 0 1 1 2,
      // 187 to 0 1 1 2 3.
      {"radius 4, mode 12", 4, find_mode(12)->aspect,
       symmetric({{0, 4}, {4, 0}, {1, 4}, {4, 1}, {2, 3}, {3, 2}, {3, 3}})},
      {"radius 4, mode 7", 4, find_mode(7)->aspect,
       symmetric({{0, 3}, {4, 0}, {1, 3}, {4, 1}, {2, 2}, {3, 2}})},
      {"radius 4, mode 8", 4, find_mode(8)->aspect,
       symmetric({{0, 2}, {4, 0}, {1, 2}, {2, 1}, {3, 1}})},
      {"radius 4, mode 9", 4, find_mode(9)->aspect,
       symmetric({{0, 3}, {4, 0}, {1, 3}, {4, 1}, {2, 2}, {3, 1}, {3, 2}})},
  };
  for (const CircleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as_set(walk_circle(0, 0, c.r, c.aspect)), c.offsets);
  }
}

// In the square-pixel mode the first octant of the midpoint outline is the
// rounded true circle: for each x up to the diagonal, y = round(sqrt(r² - x²)).
TEST(CirclePoints, SquareModeFollowsTheRoundedCircle) {
  for (int r : {3, 10, 57, 280}) {
    SCOPED_TRACE(r);
    Points p = walk_circle(0, 0, r, find_mode(12)->aspect);
    ASSERT_EQ(p.size() % 8, 0u);
    // x grows by one each pass, so the pass number is x, and the first of its eight points is (+x,
    // +y). Radius 3 gives (0, 3), (1, 3), (2, 2).
    for (size_t pass = 0; pass < p.size() / 8; ++pass) {
      int x = static_cast<int>(pass);
      int y = static_cast<int>(std::lround(std::sqrt(double(r) * r - double(x) * x)));
      EXPECT_EQ(p[pass * 8], (LinePoint{x, y})) << "pass " << pass;
    }
    // The last pass reaches the diagonal, and only the last.
    LinePoint last = p[p.size() - 8];
    EXPECT_GE(last.x, last.y);
    // Needs at least two passes; the smallest radius here, 3, has three.
    LinePoint before = p[p.size() - 16];
    EXPECT_LT(before.x, before.y);
  }
}

TEST(CirclePoints, LargestRingLosesItsTopAndBottomOnly) {
  int above = 0, below = 0, beside = 0;
  // Points are yielded unclipped and duplicates are counted, so x = 0 adds two to each tally. The
  // exchanged points have vertical offsets of at most 198 and stay on the page, as do the columns
  // 40 to 600.
  int yielded = circle_points(320, 200, 280, find_mode(12)->aspect, [&](int x, int y) {
    if (y < 0) ++above;
    if (y > 479) ++below;
    if (x < 0 || x > 639) ++beside;
  });
  // Points above row 0 are those with a vertical offset of 201 or more:
  // round(sqrt(280² - x²)) > 200 for x = 0..195, two points (±x) each.
  // Below row 479 only offset 280 is lost: x = 0..16, again twice each.
  EXPECT_EQ(above, 2 * 196);
  EXPECT_EQ(below, 2 * 17);
  EXPECT_EQ(beside, 0);
  // Passes x = 0..198: 198 is the first x at or past the diagonal.
  EXPECT_EQ(yielded, 8 * 199);
}

TEST(CircleAspect, PerModeRoundOnAFourByThreeScreen) {
  struct Case {
    int mode, aspect;
  };
  for (const Case c : {Case{12, 256}, Case{7, 213}, Case{8, 107}, Case{9, 187}}) {
    const ModeInfo* m = find_mode(c.mode);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->aspect, c.aspect) << c.mode;
    // Offsets scaled by it span the same share of the 4:3 screen both ways.
    EXPECT_NEAR(aspect_scaled(m->width, m->aspect) / double(m->height), 4.0 / 3, 0.01) << c.mode;
  }
}

TEST(DrawRules, Colours) {
  const int foreground = 7;
  struct ColourCase {
    int colour, drawn;
  };
  // -1 selects the foreground colour, and values above 15 are held at 15. Naming the type in the
  // first element fixes it for the bare braces after it.
  for (ColourCase c : {ColourCase{-1, 7}, {0, 0}, {3, 3}, {15, 15}, {16, 15}, {20, 15}, {32767, 15}}) {
    EXPECT_EQ(resolve_colour(c.colour, foreground), c.drawn) << c.colour;
  }
  for (int refused : {-2, -15, -32768}) {
    EXPECT_EQ(error_code_of(5, [&] { resolve_colour(refused, foreground); }), 5) << refused;
  }
}

TEST(DrawRules, Radius) {
  struct RadiusCase {
    double given;
    int r;
  };
  // Halves round to even, and the upper limit applies to the rounded value: 32767.4 is accepted as
  // 32767, while 32767.5 would become 32768 and raises error 6.
  for (RadiusCase c : {RadiusCase{0, 0}, {0.5, 0}, {1.5, 2}, {2.5, 2}, {280, 280}, {32767, 32767},
                       {32767.4, 32767}}) {
    EXPECT_EQ(circle_radius(c.given), c.r) << c.given;
  }
  // The sign is judged before rounding: -0.25 would round to zero, yet it is refused with error 5.
  for (double refused : {-0.25, -1.0, -40000.0}) {
    EXPECT_EQ(error_code_of(5, [&] { circle_radius(refused); }), 5) << refused;
  }
  for (double oversized : {32767.5, 32768.0, 1e9}) {
    EXPECT_EQ(error_code_of(6, [&] { circle_radius(oversized); }), 6) << oversized;
  }
}

}  // namespace
}  // namespace whisker
