#pragma once
// Indexed PNGs of the display's pictures, with the default palette.
#include <cstdint>
#include <string>
#include <vector>

#include "services/display.h"

namespace whisker {

// Writes `image` as a 4-bit indexed PNG; false (with errno-style reason in
// `error`) when the file cannot be written.
bool write_indexed_png(const std::string& path, const Image& image, std::string* error = nullptr,
                       bool fast = false);

// Writes an RGB PNG (the window's 4:3 screenshot).
bool write_rgb_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   std::string* error = nullptr);

struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;      // one index per pixel
  std::vector<uint32_t> palette;    // 0xRRGGBB
};

// Reads an indexed PNG back (tests, the window check); false when it is not one.
bool read_indexed_png(const std::string& path, IndexedPicture& out);

}  // namespace whisker
