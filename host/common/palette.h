#pragma once
// The indexed page as the window's streaming texture wants it: one opaque
// 0xAARRGGBB word per pixel in the default palette.
#include <cstdint>
#include <vector>

#include "services/display.h"

namespace whisker {

// Writes img.height rows of img.width pixels to dst, rows pitch bytes apart.
void convert_to_argb(const Image& img, uint32_t* dst, int pitch);

}  // namespace whisker

namespace whisker {

// The picture scaled to out_w x out_h as the window shows it (4:3 with
// bars, whole-multiple nearest neighbour, then linear), as RGB bytes.
std::vector<uint8_t> sharp_rgb(const Image& image, int out_w, int out_h);

}  // namespace whisker
