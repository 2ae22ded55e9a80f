#pragma once
// host/common/: what several hosts share and none owns; no system call, so
// the page builds the same list. The picture here, palette (colours),
// sharp_scaler (enlarging; sharp_rgb for screenshots), synth (the speaker's
// sound), pc_keys (the PC's key codes), in_process_runner (the bundled
// interpreter without a process), sound_log (the page's record of sound).
//
// A refreshed screen as every host keeps it: the visual page's colour
// indices (row by row, in the default palette), its size, its screen mode
// and the virtual time it stands from. The recorder's frames and scene
// pictures, the frame sinks (the video), the window's queue and the page
// all take this one type, and changed_rows() is the one rule for which of
// its rows differ from another's.
#include <cstdint>
#include <vector>

#include "services/display.h"

namespace whisker {

struct Picture {
  int mode = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int64_t t_ns = 0;

  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  Image image() const { return {width, height, pixels.data()}; }
  // Takes the image's size and pixels (the buffer is reused).
  void assign(int64_t t, int screen_mode, const Image& img);
  // Whether it shows the same as `other`: mode, size and pixels; the time
  // is not part of what is shown.
  bool shows_same(const Picture& other) const {
    return mode == other.mode && width == other.width && height == other.height && pixels == other.pixels;
  }
  bool operator==(const Picture&) const = default;
};

// The display's visual page as it stands, at time t_ns.
Picture take_picture(const Display& display, int64_t t_ns = 0);
// The same into `into`, reusing its buffer; false (and `into` as it was,
// its time too) when it shows that very picture already.
bool take_picture(const Display& display, Picture& into, int64_t t_ns = 0);

// Whether two images have the same size and pixels.
bool same_image(const Image& a, const Image& b);

// Rows first .. end-1 of a picture.
struct SourceRows {
  int first = 0, end = 0;
  bool empty() const { return end <= first; }
  bool operator==(const SourceRows&) const = default;
};

// The runs of rows in which `after` differs from `before` (all its rows when
// their sizes differ), in order; runs fewer than `gap` rows apart are joined
// into one. With the default gap every change is one run, from the first
// changed row to the last: what a host redraws when it sends one band.
constexpr int one_run = 1 << 30;
std::vector<SourceRows> changed_rows(const Image& before, const Image& after, int gap = one_run);

}  // namespace whisker
