#include "host/common/picture.h"

#include <algorithm>

namespace whisker {

Picture take_picture(const Display& display) {
  Picture p;
  take_picture(display, p);
  return p;
}

bool take_picture(const Display& display, Picture& into) {
  const Image img = display.visual_image();
  const auto size = static_cast<size_t>(img.width * img.height);
  const int mode = display.mode().mode;
  if (into.mode == mode && into.width == img.width && into.height == img.height && into.pixels.size() == size &&
      std::equal(img.pixels, img.pixels + size, into.pixels.begin()))
    return false;
  into.mode = mode;
  into.width = img.width;
  into.height = img.height;
  // Into the buffer it has: a frame is as big as the last one, most times.
  into.pixels.assign(img.pixels, img.pixels + size);
  return true;
}

}  // namespace whisker
