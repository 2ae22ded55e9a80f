#include "host/files/png_io.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "host/files/output_file.h"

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

namespace {

// PNG's numbers are big-endian.
void put_u32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}

// A chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  const size_t at = out.size();
  out.resize(at + 8 + size + 4);
  put_u32(&out[at], static_cast<uint32_t>(size));
  std::memcpy(&out[at + 4], type, 4);
  if (size) std::memcpy(&out[at + 8], data, size);
  put_u32(&out[at + 8 + size], static_cast<uint32_t>(crc32(0, &out[at + 4], static_cast<uInt>(size + 4))));
}

// Two pixels to a byte, the left one in the high nibble. Kept free of
// branches so the compiler makes it wide.
void pack_row(const uint8_t* src, int width, uint8_t* dst) {
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) dst[i] = static_cast<uint8_t>((src[2 * i] & 15) << 4 | (src[2 * i + 1] & 15));
  if (width & 1) dst[pairs] = static_cast<uint8_t>((src[width - 1] & 15) << 4);
}

}  // namespace

struct IndexedPngEncoder::Stream {
  z_stream z{};
};

IndexedPngEncoder::IndexedPngEncoder(Effort effort) : z_(new Stream) {
  // Measured on the show's pictures, as zlib's default strategy at level 1
  // and 4 (what they had before) against the rest. The frames are many:
  // runs of one byte only (Z_RLE) are 17 % quicker than level 1 and 7 %
  // smaller, since a changed frame is mostly long runs of a colour. The
  // scene pictures are few and are what a user keeps: level 2, half the time
  // of level 4 at 1.21 times its size (Z_RLE and level 1 are quicker still,
  // but a third bigger).
  const int level = effort == Effort::fast ? 1 : 2;
  const int strategy = effort == Effort::fast ? Z_RLE : Z_DEFAULT_STRATEGY;
  if (deflateInit2(&z_->z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) {
    delete z_;
    throw std::bad_alloc();
  }
}

IndexedPngEncoder::~IndexedPngEncoder() {
  deflateEnd(&z_->z);
  delete z_;
}

const std::vector<uint8_t>& IndexedPngEncoder::encode(const Image& image) {
  // Each row: filter type 0 (none, the best for 4-bit pixels), then the row.
  const size_t row_bytes = static_cast<size_t>((image.width + 1) / 2);
  raw_.resize((row_bytes + 1) * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = &raw_[(row_bytes + 1) * static_cast<size_t>(y)];
    row[0] = 0;
    pack_row(image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.width), image.width, row + 1);
  }

  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  file_.assign(signature, signature + 8);
  uint8_t header[13] = {};
  put_u32(header, static_cast<uint32_t>(image.width));
  put_u32(header + 4, static_cast<uint32_t>(image.height));
  header[8] = 4;  // bits per pixel
  header[9] = 3;  // palette colours; compression, filter method, interlace 0
  put_chunk(file_, "IHDR", header, sizeof header);
  uint8_t palette[16 * 3];
  for (size_t i = 0; i < 16; ++i) {
    const uint32_t c = default_palette[i];
    palette[3 * i] = static_cast<uint8_t>(c >> 16);
    palette[3 * i + 1] = static_cast<uint8_t>(c >> 8);
    palette[3 * i + 2] = static_cast<uint8_t>(c);
  }
  put_chunk(file_, "PLTE", palette, sizeof palette);

  z_stream& z = z_->z;
  deflateReset(&z);
  // deflateBound room lets one call finish the stream.
  const size_t room = deflateBound(&z, static_cast<uLong>(raw_.size()));
  if (packed_.size() < room) packed_.resize(room);
  z.next_in = raw_.data();
  z.avail_in = static_cast<uInt>(raw_.size());
  z.next_out = packed_.data();
  z.avail_out = static_cast<uInt>(room);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("PNG compression failed");
  // In chunks of libpng's size, so a frame is the same file libpng makes.
  constexpr size_t idat_chunk = 8192;
  for (size_t at = 0; at < z.total_out; at += idat_chunk)
    put_chunk(file_, "IDAT", packed_.data() + at, std::min<size_t>(idat_chunk, z.total_out - at));
  put_chunk(file_, "IEND", nullptr, 0);
  return file_;
}

bool write_indexed_png(const std::string& path, const Image& image, std::string* error,
                       IndexedPngEncoder::Effort effort) {
  try {
    IndexedPngEncoder encoder(effort);
    const std::vector<uint8_t>& bytes = encoder.encode(image);
    return write_file_over(path, bytes.data(), bytes.size(), error);
  } catch (const std::bad_alloc&) {
    return fail(error, "cannot write " + path + ": out of memory");
  }
}

namespace {

// libpng reports through these instead of its own lines on standard error:
// the first error is kept for our one line, warnings are of no use to a
// user.
struct PngWriteState {
  std::vector<uint8_t> bytes;
  std::string error;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  if (state->error.empty()) state->error = message;
  png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, size_t size) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  try {
    state->bytes.insert(state->bytes.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    png_error(png, "Out of memory");
  }
}

void png_no_flush(png_structp) {}

bool is_out_of_memory(const std::string& message) {
  // libpng's words for it differ by version and place: "Out of memory",
  // "Insufficient memory", "zlib: insufficient memory".
  std::string lower;
  for (char c : message) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower.find("memory") != std::string::npos;
}

}  // namespace

bool write_rgb_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   std::string* error) {
  if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return fail(error, "bad picture");
  // Made whole in memory first, so the file is written (or not) in one go.
  PngWriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail(error, "cannot write " + path + ": out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(error, "cannot write " + path + ": " + (is_out_of_memory(state.error) ? "out of memory" : state.error));
  }
  png_set_write_fn(png, &state, png_append, png_no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return write_file_over(path, state.bytes.data(), state.bytes.size(), error);
}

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
