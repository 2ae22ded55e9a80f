#pragma once
// The one conversion from the display's colour indices to true colour, in
// the default palette, for every host: the window's textures and surfaces,
// the video and the screenshots take 0xAARRGGBB words; the page's canvas
// takes the bytes R, G, B, A. Every pixel comes out opaque.
#include <cstdint>

#include "services/display.h"

namespace whisker {

enum class PixelFormat {
  argb32,  // one 0xAARRGGBB word a pixel (SDL's ARGB8888, the sharp scaler's input)
  rgba8,   // the bytes R, G, B, A a pixel (a canvas's ImageData)
};

// Writes img.height rows of img.width pixels to dst, rows pitch bytes apart.
void convert_palette(const Image& img, void* dst, int pitch, PixelFormat format);

inline void convert_to_argb(const Image& img, uint32_t* dst, int pitch) {
  convert_palette(img, dst, pitch, PixelFormat::argb32);
}

}  // namespace whisker
