#pragma once
// The indexed page as the window's streaming texture wants it: one opaque
// 0xAARRGGBB word per pixel in the default palette.
#include <cstdint>

#include "services/display.h"

namespace whisker {

// Writes img.height rows of img.width pixels to dst, rows pitch bytes apart.
void convert_to_argb(const Image& img, uint32_t* dst, int pitch);

}  // namespace whisker
