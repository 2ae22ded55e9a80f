// The recorder's PNG files read back with libpng: every pixel and the
// palette, for any width, and one encoder used for pictures of different
// sizes one after another.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/files/png_io.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

// Encodes pictures of palette indices as PNG, reads them back from disk and compares size, palette
// and pixels. The pixels come from a generator that repeats for a given seed, so a failure can be
// reproduced. Further tests cover writing over an existing file and the error text for a path that
// cannot be opened.
std::vector<uint8_t> pattern(int width, int height, uint32_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (auto& p : px) {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
    seed = seed * 1103515245u + 12345u;
    p = static_cast<uint8_t>(seed >> 27);  // 0-31: the high bit is not a colour
  }
  return px;
}

TEST(IndexedPng, ReadsBackPixelForPixel) {
  support::TempDir dir("png-test");
  struct Case {
    int width, height;
  };
  for (auto effort : {IndexedPngEncoder::Effort::fast, IndexedPngEncoder::Effort::small}) {
    // Made outside the loop over sizes, so anything left from 640x480 would show up in the 1x1
    // picture after it.
    IndexedPngEncoder encoder(effort);
    for (const Case& c : {Case{640, 480}, Case{1, 1}, Case{3, 2}, Case{320, 200}, Case{641, 3}, Case{640, 350}}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
      // Each size gets its own seed, 4960 for 640x480 and 8 for 1x1.
      const auto px = pattern(c.width, c.height, static_cast<uint32_t>(c.width * 7 + c.height));
      const auto& bytes = encoder.encode({c.width, c.height, px.data()});
      const std::string path = dir / "p.png";
      {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the buffered bytes, so it must come before the file is read.
        std::fclose(f);
      }
      IndexedPicture back;
      ASSERT_TRUE(read_indexed_png(path, back));
      EXPECT_EQ(back.width, c.width);
      EXPECT_EQ(back.height, c.height);
      ASSERT_EQ(back.palette.size(), 16u);
      for (size_t i = 0; i < 16; ++i) EXPECT_EQ(back.palette[i], default_palette[i]);
      ASSERT_EQ(back.pixels.size(), px.size());
      // Only the low four bits survive: an index of 21 reads back as 5.
      for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(back.pixels[i], px[i] & 15) << i;
    }
  }
}

TEST(IndexedPng, WritingOverALongerFileLeavesNoTail) {
  support::TempDir dir("png-test");
  const std::string path = dir / "p.png";
  const auto noisy = pattern(640, 480, 1);
  ASSERT_TRUE(write_indexed_png(path, {640, 480, noisy.data()}));
  const std::vector<uint8_t> blank(640 * 480, 0);
  // The blank picture compresses to far fewer bytes than the noisy one, so a write that did not
  // truncate would leave old bytes at the end.
  ASSERT_TRUE(write_indexed_png(path, {640, 480, blank.data()}));
  IndexedPngEncoder encoder(IndexedPngEncoder::Effort::small);
  const auto& expected = encoder.encode({640, 480, blank.data()});
  // Compares whole files, since a PNG reader may stop at the end chunk and miss a tail.
  EXPECT_EQ(support::read_file(path), std::string(expected.begin(), expected.end()));
  IndexedPicture back;
  ASSERT_TRUE(read_indexed_png(path, back));
  EXPECT_EQ(back.pixels, blank);
}

TEST(IndexedPng, AnUnwritablePathSaysWhy) {
  std::string error;
  const std::vector<uint8_t> px(4, 1);
  // The directory does not exist, so opening the file fails before any pixel matters.
  EXPECT_FALSE(write_indexed_png("/nonexistent-dir/p.png", {2, 2, px.data()}, &error));
  EXPECT_NE(error.find("/nonexistent-dir/p.png"), std::string::npos) << error;
}

}  // namespace
}  // namespace whisker
