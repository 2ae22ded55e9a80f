// Lines and circles on the active page. Each point costs its time before it
// shows (also a circle point that falls off the screen), so a picture builds
// up on the screen as it is drawn.
#include <algorithm>
#include <cstdlib>

#include "services/costs.h"
#include "services/display.h"
#include "services/errors.h"
#include "services/numeric.h"
#include "services/raster.h"

namespace whisker {

// Plots on the active page, each point charged before it shows. The page
// and its size are looked up once a call, not once a point: a circle of the
// ring burst is a few thousand points.
class Display::Plotter {
 public:
  Plotter(Display& d, int colour)
      : clock_(d.clock_),
        page_(d.page_pixels(d.active_)),
        width_(d.mode_->width),
        height_(d.mode_->height),
        colour_(static_cast<uint8_t>(colour)),
        serial_(d.active_ == d.visual_ ? &d.serial_ : nullptr) {}
  void operator()(int x, int y) {
    clock_.charge(cost::plot_point_ns);
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
      return;
    page_[static_cast<size_t>(y * width_ + x)] = colour_;
    // A refresh during the next point's charge sees that the picture changed.
    if (serial_) ++*serial_;
  }

 private:
  VirtualClock& clock_;
  uint8_t* page_;
  int width_, height_;
  uint8_t colour_;
  uint64_t* serial_;
};

void Display::draw_line(float x1, float y1, float x2, float y2, int colour, int style) {
  if (mode_->text) throw RunTimeError(illegal_function_call);
  const int px1 = to_int16(x1), py1 = to_int16(y1), px2 = to_int16(x2), py2 = to_int16(y2);
  const int c = resolve_colour(colour, foreground_);
  // The part of a line that falls off the screen takes its time as well:
  // every position of the whole line is paid for, drawn or not.
  const int whole = std::max(std::abs(px2 - px1), std::abs(py2 - py1)) + 1;
  int drawn = 0;
  Plotter plot(*this, c);
  const int visited = clipped_line_points(px1, py1, px2, py2, mode_->width, mode_->height,
                                          static_cast<uint16_t>(style), [&](int x, int y) {
                                            ++drawn;
                                            plot(x, y);
                                          });
  // Positions the style pattern skips, or the clipping cut off, take their
  // time all the same.
  clock_.charge(cost::plot_point_ns * (std::max(whole, visited) - drawn));
}

void Display::draw_circle(float x, float y, float radius, int colour) {
  if (mode_->text) throw RunTimeError(illegal_function_call);
  const int cx = to_int16(x), cy = to_int16(y);
  const int r = circle_radius(radius);
  const int c = resolve_colour(colour, foreground_);
  circle_points(cx, cy, r, mode_->aspect, Plotter(*this, c));
}

}  // namespace whisker
