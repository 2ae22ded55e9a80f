#include "services/raster.h"

#include <cstdint>

#include "services/errors.h"
#include "services/numeric.h"

namespace whisker {

namespace {

// num / den (den > 0) to the nearest integer, ties to even: the rule the
// program uses for every whole number. The crossing is computed exactly, so
// which end the segment is given from cannot change where it is cut.
int64_t divide_rounded(int64_t num, int64_t den) {
  int64_t q = num / den;
  int64_t rem = num % den;
  if (rem < 0) {
    rem += den;
    --q;
  }
  if (2 * rem > den || (2 * rem == den && (q & 1) != 0)) ++q;
  return q;
}

// The coordinate `b` where the segment a1->a2 (in the crossing coordinate)
// meets a = edge, given the other coordinate b1->b2. a1 != a2 here because
// exactly one end lies beyond the edge.
int crossing(int64_t a1, int64_t b1, int64_t a2, int64_t b2, int64_t edge) {
  int64_t num = b1 * (a2 - a1) + (b2 - b1) * (edge - a1);
  int64_t den = a2 - a1;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  return static_cast<int>(divide_rounded(num, den));
}

enum class Edge { left, right, top, bottom };

bool beyond(Edge e, int x, int y, int width, int height) {
  switch (e) {
    case Edge::left: return x < 0;
    case Edge::right: return x > width - 1;
    case Edge::top: return y < 0;
    case Edge::bottom: return y > height - 1;
  }
  return false;
}

// Moves (x, y), which lies beyond the edge, to the crossing with the edge of
// the segment towards (ox, oy).
void cut(Edge e, int& x, int& y, int ox, int oy, int width, int height) {
  switch (e) {
    case Edge::left:
      y = crossing(x, y, ox, oy, 0);
      x = 0;
      break;
    case Edge::right:
      y = crossing(x, y, ox, oy, width - 1);
      x = width - 1;
      break;
    case Edge::top:
      x = crossing(y, x, oy, ox, 0);
      y = 0;
      break;
    case Edge::bottom:
      x = crossing(y, x, oy, ox, height - 1);
      y = height - 1;
      break;
  }
}

}  // namespace

std::optional<Segment> clip_line(int x1, int y1, int x2, int y2, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  for (Edge e : {Edge::left, Edge::right, Edge::top, Edge::bottom}) {
    bool out1 = beyond(e, x1, y1, width, height);
    bool out2 = beyond(e, x2, y2, width, height);
    if (out1 && out2) return std::nullopt;
    // A cut point is a rounded crossing between the two ends, so it never
    // leaves the range the earlier edges already established.
    if (out1) cut(e, x1, y1, x2, y2, width, height);
    if (out2) cut(e, x2, y2, x1, y1, width, height);
  }
  return Segment{x1, y1, x2, y2};
}

int resolve_colour(int colour, int foreground) {
  if (colour == -1) return foreground;
  if (colour < 0) throw RunTimeError(illegal_function_call);
  return colour > highest_colour ? highest_colour : colour;
}

int circle_radius(double radius) {
  if (radius < 0) throw RunTimeError(illegal_function_call);
  double r = round_half_even(radius);
  if (!(r < 32768.0)) throw RunTimeError(overflow);
  return static_cast<int>(r);
}

}  // namespace whisker
