/*
 * Turns pictures into PNG files and back through libpng on top of stdio. The writers and the
 * reader take the same path: open the file, create libpng's two structs, set a setjmp point,
 * settle the header, then pass the rows from top to bottom. An error inside libpng jumps back to
 * that point, where the structs are destroyed and false is returned; the file itself is closed by
 * its owner on every way out.
 */
#include "host/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace whisker {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool write_indexed_png(const std::string& path, const Image& image, std::string* error, bool fast) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return fail(error, path + ": " + std::strerror(errno));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info stands for either creation having failed; the destroy call accepts a null png.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail(error, "out of memory");
  }
  // Two pixels share a byte, so an odd width rounds up: 5 pixels take 3 bytes. Built ahead of
  // setjmp, so an error jump never skips its destructor.
  std::vector<uint8_t> row(static_cast<size_t>((image.width + 1) / 2));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(error, path + ": cannot write PNG");
  }
  png_init_io(png, f.get());
  // Level 1 is zlib's quickest: a larger file, the same pixels.
  if (fast) png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = default_palette[static_cast<size_t>(i)];
    palette[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = image.pixels + static_cast<size_t>(y * image.width);
    for (int x = 0; x < image.width; x += 2) {
      // The left pixel goes in the high half: indices 3 and 10 make 0x3A. An odd width leaves the
      // last low half 0.
      const uint8_t hi = src[x] & 15, lo = x + 1 < image.width ? (src[x + 1] & 15) : 0;
      row[static_cast<size_t>(x / 2)] = static_cast<uint8_t>(hi << 4 | lo);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The last bytes may still sit in stdio's buffer, and FileCloser drops fclose's result, so a
  // full disk has to be noticed here.
  if (std::fflush(f.get()) != 0) return fail(error, path + ": " + std::strerror(errno));
  return true;
}

bool write_rgb_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   std::string* error) {
  // Checked before the file is opened, so a buffer of the wrong size leaves an existing file as it
  // was. A 2 x 2 picture needs exactly 12 bytes.
  if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return fail(error, "bad picture");
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return fail(error, path + ": " + std::strerror(errno));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail(error, "out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(error, path + ": cannot write PNG");
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(f.get()) != 0) return fail(error, path + ": " + std::strerror(errno));
  return true;
}

// Nothing in out changes until the file proves to have a palette; an error after that can leave it
// half filled, so its content counts only when true is returned.
bool read_indexed_png(const std::string& path, IndexedPicture& out) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Spreads 1, 2 and 4-bit indices to a byte each, which the width-sized rows below rely on. It
  // has to be asked for before png_read_update_info, which puts it into effect.
  png_set_packing(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp pal = nullptr;
  int n = 0;
  png_get_PLTE(png, info, &pal, &n);
  out.palette.clear();
  for (int i = 0; i < n; ++i)
    out.palette.push_back(static_cast<uint32_t>(pal[i].red) << 16 | static_cast<uint32_t>(pal[i].green) << 8 |
                          pal[i].blue);
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
  for (int y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + static_cast<size_t>(y) * out.width, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace whisker
