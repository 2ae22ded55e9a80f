#pragma once
// The pixel-exact rasterisers behind draw_line and draw_circle. Each one is
// written once, here, and hands its points to a callback, so the display's
// drawing calls and the tests walk exactly the same pixels. Nothing in this
// file knows about pages or colours in memory.
#include <cstdint>
#include <optional>

namespace whisker {

struct LinePoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const LinePoint&, const LinePoint&) = default;
};

struct Segment {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// Cuts the segment to the page 0..width-1 x 0..height-1, one edge at a time
// (left, right, top, bottom), moving whichever end lies outside that edge to
// the crossing. The cut end lies on the edge; its other coordinate is the
// exact crossing of the current segment rounded to the nearest pixel, ties
// to even. nullopt when nothing of the segment is left on the page.
// Ends are pixel positions in the signed 16-bit range.
std::optional<Segment> clip_line(int x1, int y1, int x2, int y2, int width, int height);

// Walks the line from (x1, y1) to (x2, y2), both ends included, starting at
// the end with the smaller x. The decision value starts at 4*minor - major,
// so the first sideways step comes earlier than the textbook midpoint line:
// (0,0)-(4,1) gives (0,0) (1,1) (2,1) (3,1) (4,1).
// plot(x, y) is called for each visited position whose style bit is 1. The
// style is rotated left one bit before every position and starts afresh at
// each call; 0xFFFF plots all of them. Returns the number of positions
// visited, plotted or not, since each one takes the same time to draw.
template <class Plot>
int line_points(int x1, int y1, int x2, int y2, uint16_t style, Plot&& plot) {
  if (x1 > x2) {
    int tx = x1, ty = y1;
    x1 = x2;
    y1 = y2;
    x2 = tx;
    y2 = ty;
  }
  const int dx = x2 - x1;
  const int ady = y2 >= y1 ? y2 - y1 : y1 - y2;
  const int y_step = y2 >= y1 ? 1 : -1;
  unsigned pattern = style;
  auto visit = [&](int x, int y) {
    unsigned top = (pattern >> 15) & 1u;
    pattern = ((pattern << 1) | top) & 0xFFFFu;
    if (top) plot(x, y);
  };

  int x = x1, y = y1;
  if (ady < dx) {
    int d = 4 * ady - dx;
    for (int i = 0; i <= dx; ++i) {
      visit(x, y);
      if (d >= 0) {
        y += y_step;
        d += 4 * (ady - dx);
      } else {
        d += 4 * ady;
      }
      ++x;
    }
    return dx + 1;
  }
  if (dx > 0) {
    int d = 4 * dx - ady;
    for (int i = 0; i <= ady; ++i) {
      visit(x, y);
      if (d >= 0) {
        ++x;
        d += 4 * (dx - ady);
      } else {
        d += 4 * dx;
      }
      y += y_step;
    }
    return ady + 1;
  }
  for (int i = 0; i <= ady; ++i) {
    visit(x, y);
    y += y_step;
  }
  return ady + 1;
}

// draw_line's whole pixel walk: clip to the page, then line_points on what
// is left. Returns the positions visited (0 when the line missed the page).
template <class Plot>
int clipped_line_points(int x1, int y1, int x2, int y2, int width, int height,
                        uint16_t style, Plot&& plot) {
  std::optional<Segment> s = clip_line(x1, y1, x2, y2, width, height);
  if (!s) return 0;
  return line_points(s->x1, s->y1, s->x2, s->y2, style, plot);
}

// Vertical offsets of a circle are scaled by the mode's aspect (ModeInfo),
// a fixed-point factor with 8 fraction bits. An offset v >= 0 scaled by it,
// rounded half up.
constexpr int aspect_scaled(int v, int aspect) { return (v * aspect + 128) / 256; }

// The midpoint outline of a circle of radius r >= 0 around (cx, cy). Every
// pass yields its eight points in a fixed order, also when they coincide or
// lie off the page: the caller skips those it cannot draw but pays for each.
// Returns the number of points yielded.
template <class Point>
int circle_points(int cx, int cy, int r, int aspect, Point&& point) {
  int x = 0, y = r, d = 1 - r;
  int yielded = 0;
  for (;;) {
    const int ys = aspect_scaled(y, aspect);
    const int xs = aspect_scaled(x, aspect);
    point(cx + x, cy + ys);
    point(cx - x, cy + ys);
    point(cx + x, cy - ys);
    point(cx - x, cy - ys);
    point(cx + y, cy + xs);
    point(cx - y, cy + xs);
    point(cx + y, cy - xs);
    point(cx - y, cy - xs);
    yielded += 8;
    if (x >= y) break;
    if (d < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
  return yielded;
}

// The highest colour index of every graphics mode.
inline constexpr int highest_colour = 15;

// The colour a drawing call paints with: -1 is the foreground, anything
// above the highest index is drawn as the highest, other negative values are
// refused with error 5.
int resolve_colour(int colour, int foreground);

// A circle's radius as a whole number of pixels: negative radii are refused
// with error 5, the rest rounded half to even; 32768 or more is error 6.
int circle_radius(double radius);

}  // namespace whisker
