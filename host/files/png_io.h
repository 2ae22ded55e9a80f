#pragma once
// host/files/: the files more than one host writes, so neither reaches
// into the other for them: PNG pictures here (the window's screenshots,
// the recorder's scene pictures and frames) and output_file, the rule that
// every output is written as NAME.part and renamed when whole.
//
// Indexed PNGs of the display's pictures, with the default palette.
#include <cstdint>
#include <string>
#include <vector>

#include "services/display.h"

namespace whisker {

// 4-bit indexed PNGs in the default palette, one picture after another with
// the same compressor and buffers (a recording writes hundreds).
class IndexedPngEncoder {
 public:
  // fast: runs of one colour only, for the frames; small: zlib's second
  // level, for the scene pictures.
  enum class Effort { fast, small };
  explicit IndexedPngEncoder(Effort effort);
  ~IndexedPngEncoder();
  IndexedPngEncoder(const IndexedPngEncoder&) = delete;
  IndexedPngEncoder& operator=(const IndexedPngEncoder&) = delete;

  // The whole file for `image`; valid until the next call.
  const std::vector<uint8_t>& encode(const Image& image);

 private:
  struct Stream;
  Stream* z_;
  std::vector<uint8_t> raw_, packed_, file_;
};

// Writes `image` as a 4-bit indexed PNG (over an older file of that name,
// see write_file_over); false (with the reason in `error`) when the file
// cannot be written.
bool write_indexed_png(const std::string& path, const Image& image, std::string* error = nullptr,
                       IndexedPngEncoder::Effort effort = IndexedPngEncoder::Effort::small);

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
