// The ring burst read back from the screen: which colour every ring keeps,
// what the trace says was drawn, how long it takes and how it grows.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "scenes/show.h"
#include "scenes/scene_list.h"
#include "services/costs.h"
#include "services/random.h"
#include "services/raster.h"
#include "services/services.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

constexpr int width = 640, height = 480;
constexpr int centre_x = 320, centre_y = 200;

struct Ring {
  int radius;
  int colour;
};

// The 753 circles in the order they are drawn, three per step.
std::vector<Ring> ring_table(int base) {
  std::vector<Ring> rings;
  for (int step = 0; step <= 250; ++step) {
    rings.push_back({step + 10, base + 2});
    rings.push_back({step + 20, base + 3});
    rings.push_back({step + 30, base + 4});
  }
  return rings;
}

// The colour a ring of this radius keeps at the end: the last step that
// draws it decides.
int final_colour(int radius, int base) {
  if (radius <= 260) return base + 2;
  if (radius <= 270) return base + 3;
  return base + 4;
}

// A seed value whose two high words give bits 8-23 of the state w, found so
// that the ring colour drawn from the start state is `base`.
double seed_for_base(int base) {
  for (uint64_t w = 0x3FF0; w < 0x7FF0; ++w) {
    const double value = std::bit_cast<double>(w << 48);
    Random r;
    r.seed(value);
    if (static_cast<int>(std::floor(static_cast<double>(r.next()) * 6)) + 1 == base) return value;
  }
  ADD_FAILURE() << "no seed gives base " << base;
  return 0;
}

using support::parse_trace;
using support::TraceLine;

// All points of the burst yielded by the outline walk, on or off the page.
Recorder::Options traced() {
  Recorder::Options o;
  o.trace = true;
  return o;
}

int64_t points_yielded() {
  int64_t n = 0;
  for (const Ring& ring : ring_table(1)) n += circle_points(centre_x, centre_y, ring.radius, find_mode(12)->aspect, [](int, int) {});
  return n;
}

class RingColours : public ::testing::TestWithParam<int> {};

TEST_P(RingColours, EveryRingKeepsTheColourOfItsLastDrawing) {
  const int base = GetParam();
  Recorder host({});
  Services s(host);
  s.set_mode(12);
  s.seed_random(seed_for_base(base));
  show_ring_burst(s);
  const Display& d = s.display();
  ASSERT_EQ(d.mode().mode, 12);

  // Which circle (by drawing order) was the last to touch each pixel, and
  // the page those drawings leave.
  const std::vector<Ring> rings = ring_table(base);
  std::vector<int> last_circle(width * height, -1);
  std::vector<uint8_t> reference(width * height, 0);
  for (size_t i = 0; i < rings.size(); ++i)
    circle_points(centre_x, centre_y, rings[i].radius, find_mode(12)->aspect, [&](int x, int y) {
      if (x < 0 || y < 0 || x >= width || y >= height) return;
      last_circle[static_cast<size_t>(y * width + x)] = static_cast<int>(i);
      reference[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(rings[i].colour);
    });

  // For every radius, the points that no later circle drew over show the
  // colour of the radius' band.
  for (int radius = 10; radius <= 280; ++radius) {
    int last_drawing = -1;
    for (size_t i = 0; i < rings.size(); ++i)
      if (rings[i].radius == radius) last_drawing = static_cast<int>(i);
    int own_points = 0;
    circle_points(centre_x, centre_y, radius, find_mode(12)->aspect, [&](int x, int y) {
      if (x < 0 || y < 0 || x >= width || y >= height) return;
      if (last_circle[static_cast<size_t>(y * width + x)] != last_drawing) return;
      ++own_points;
      EXPECT_EQ(d.pixel(0, x, y), final_colour(radius, base)) << "radius " << radius << " at " << x << "," << y;
    });
    EXPECT_GT(own_points, 0) << "radius " << radius << " is covered everywhere";
  }

  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (d.pixel(0, x, y) != reference[static_cast<size_t>(y * width + x)]) ++differing;
  EXPECT_EQ(differing, 0);

  EXPECT_EQ(d.pixel(0, centre_x, centre_y), 0) << "no circle is smaller than radius 10";
  // The largest rings are cut off at the top edge but not at the sides.
  EXPECT_EQ(d.pixel(0, centre_x, 0), final_colour(200, base));
  EXPECT_EQ(d.pixel(0, centre_x - 280, centre_y), final_colour(280, base));
  EXPECT_EQ(d.pixel(0, centre_x + 280, centre_y), final_colour(280, base));
  EXPECT_EQ(d.cursor(), (Cursor{1, 1})) << "drawing leaves the text cursor alone";
}

INSTANTIATE_TEST_SUITE_P(Bases, RingColours, ::testing::Range(1, 7));

TEST(RingBurst, TraceListsTheCirclesAndTheCostOfTheirPoints) {
  Recorder host(traced());
  Services s(host);
  s.set_mode(12);
  s.begin_scene(show_scenes()[2]);
  const int64_t start = s.clock().now();
  const int refreshes_before = host.refreshes();
  show_ring_burst(s);
  const int64_t duration = s.clock().now() - start;
  const int refreshes = host.refreshes() - refreshes_before;

  std::vector<TraceLine> lines;
  for (const TraceLine& l : parse_trace(host.trace_text()))
    if (l.scene == 3) lines.push_back(l);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].op, "set_mode");
  EXPECT_EQ(lines[0].args, "12 - - -");
  ASSERT_EQ(lines[1].op, "next_random");
  // Unseeded, the generator's first value is 0.7055475, so the base is 5.
  const int base = static_cast<int>(std::floor(std::stod(lines[1].result) * 6)) + 1;
  EXPECT_EQ(base, 5);

  const std::vector<Ring> rings = ring_table(base);
  std::vector<TraceLine> circles;
  for (const TraceLine& l : lines)
    if (l.op == "draw_circle") circles.push_back(l);
  ASSERT_EQ(circles.size(), 753u);
  EXPECT_EQ(lines.size(), 755u) << "nothing but the mode, the draw and the circles";
  for (size_t i = 0; i < circles.size(); ++i) {
    EXPECT_EQ(circles[i].args, "320 200 " + std::to_string(rings[i].radius) + " " + std::to_string(rings[i].colour))
        << "circle " << i;
    EXPECT_EQ(circles[i].result, "ok");
  }

  // A page-only set_mode, then 3 us per point the outline walk yields,
  // whether or not it lands on the page.
  const int64_t expected = cost::small_call_ns + cost::plot_point_ns * points_yielded();
  std::printf("ring burst: %lld ns (%.4f s), %d refreshes\n", static_cast<long long>(duration), duration / 1e9,
              refreshes);
  EXPECT_EQ(duration, expected);
  EXPECT_NEAR(duration / 1e9, 1.9, 0.05);
  // 60 refreshes a second in the 480-line mode.
  EXPECT_NEAR(refreshes, duration * 60 / 1e9, 1.0);
}

// Keeps the picture and the time of one chosen refresh.
class RefreshCatcher : public Recorder {
 public:
  RefreshCatcher() : Recorder(traced()) {}
  void refresh(int64_t t_ns, const Display& display) override {
    Recorder::refresh(t_ns, display);
    if (catch_at && refreshes() == *catch_at) {
      picture = take_picture(display);
      time_ns = t_ns;
    }
  }
  std::optional<int> catch_at;
  Picture picture;
  int64_t time_ns = -1;
};

TEST(RingBurst, TheRingsGrowFrameByFrame) {
  for (int frame : {1, 40, 80}) {
    SCOPED_TRACE("refresh " + std::to_string(frame) + " of the scene");
    RefreshCatcher host;
    Services s(host);
    s.set_mode(12);
    s.begin_scene(show_scenes()[2]);
    host.catch_at = host.refreshes() + frame;
    show_ring_burst(s);
    ASSERT_GE(host.time_ns, 0);
    ASSERT_EQ(host.picture.mode, 12);

    // Replay the circles up to the refresh: a point shows once its 3 us
    // have passed, before the refresh comes.
    std::vector<TraceLine> circles;
    int base = 0;
    for (const TraceLine& l : parse_trace(host.trace_text())) {
      if (l.op == "draw_circle") circles.push_back(l);
      if (l.op == "next_random") base = static_cast<int>(std::floor(std::stod(l.result) * 6)) + 1;
    }
    ASSERT_EQ(circles.size(), 753u);
    const std::vector<Ring> rings = ring_table(base);
    std::vector<uint8_t> reference(width * height, 0);
    int largest_begun = 0;
    for (size_t i = 0; i < circles.size(); ++i) {
      if (circles[i].time_ns >= host.time_ns) break;
      largest_begun = std::max(largest_begun, rings[i].radius);
      int64_t shown_at = circles[i].time_ns;
      circle_points(centre_x, centre_y, rings[i].radius, find_mode(12)->aspect, [&](int x, int y) {
        shown_at += cost::plot_point_ns;
        if (shown_at >= host.time_ns || x < 0 || y < 0 || x >= width || y >= height) return;
        reference[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(rings[i].colour);
      });
    }
    ASSERT_GT(largest_begun, 0);
    EXPECT_LT(largest_begun, 280) << "the picture is caught before the end";
    int differing = 0, outside = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t p = host.picture.at(x, y);
        if (p != reference[static_cast<size_t>(y * width + x)]) ++differing;
        const double distance = std::hypot(x - centre_x, y - centre_y);
        if (p != 0 && distance > largest_begun + 1) ++outside;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(outside, 0) << "only the radii drawn so far show";
    std::printf("refresh %d at %lld ns: radii up to %d begun\n", frame, static_cast<long long>(host.time_ns),
                largest_begun);
  }
}

}  // namespace
}  // namespace whisker
