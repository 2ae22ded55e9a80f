#pragma once
// A refreshed screen as the hosts keep it: the visual page's colour indices
// (row by row, in the default palette), its size and its screen mode. The
// recorder's frames and scene pictures, the video and the other frame sinks
// all take this one type.
#include <cstdint>
#include <vector>

#include "services/display.h"

namespace whisker {

struct Picture {
  int mode = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  Image image() const { return {width, height, pixels.data()}; }
  bool operator==(const Picture&) const = default;
};

// The display's visual page as it stands.
Picture take_picture(const Display& display);

}  // namespace whisker
