#include "host/common/picture.h"

namespace whisker {

Picture take_picture(const Display& display) {
  const Image img = display.visual_image();
  Picture p;
  p.mode = display.mode().mode;
  p.width = img.width;
  p.height = img.height;
  p.pixels.assign(img.pixels, img.pixels + static_cast<size_t>(img.width * img.height));
  return p;
}

}  // namespace whisker
