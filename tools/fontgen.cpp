// fontgen FONT_DIR OUTPUT.cpp
//
// Renders the 256 code page 437 glyphs of the three IBM fonts from Debian's
// fonts-pc into the bitmap tables declared in services/font.h. The fonts are
// outlines drawn on a 100-unit pixel grid, so at units_per_EM / 100 pixels
// per em every edge lands on a pixel edge and monochrome rendering gives back
// the original bitmaps exactly. Any missing font or glyph, and any glyph
// that would not fit its cell, fails the build rather than being papered
// over.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "services/cp437.h"

namespace {

struct FontSpec {
  const char* file;
  const char* table;
  int height;
};

constexpr FontSpec fonts[] = {
    {"Px_IBM_BIOS.ttf", "bios_8x8", 8},
    {"Px_IBM_EGA8.ttf", "ega_8x14", 14},
    {"Px_IBM_VGA8.ttf", "vga_8x16", 16},
};

constexpr int cell_width = 8;
constexpr int grid = 100;  // font units per pixel in these fonts

[[noreturn]] void fail(const std::string& font, const std::string& what) {
  std::fprintf(stderr, "fontgen: %s: %s\n", font.c_str(), what.c_str());
  std::exit(1);
}

std::string hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

std::string describe(int code) {
  return "code 0x" + hex(static_cast<unsigned>(code), 2) + " (U+" +
         hex(static_cast<unsigned>(whisker::cp437_to_unicode(static_cast<uint8_t>(code))), 4) +
         ")";
}

using Table = std::vector<std::vector<uint8_t>>;  // [code][row]

Table render(FT_Library library, const std::string& dir, const FontSpec& spec) {
  const std::string path = dir + "/" + spec.file;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0)
    fail(path, "cannot open the font (is fonts-pc installed?)");
  if (!FT_IS_SCALABLE(face)) fail(path, "not an outline font");

  const int em = face->units_per_EM;
  if (em % grid != 0) fail(path, "units_per_EM " + std::to_string(em) + " is not a whole number of pixels");
  const int ppem = em / grid;
  if (face->ascender % grid != 0 || face->descender % grid != 0)
    fail(path, "ascender/descender not on the pixel grid");
  const int ascender = face->ascender / grid;
  const int descender = -face->descender / grid;
  if (ascender + descender != spec.height)
    fail(path, "ascender " + std::to_string(ascender) + " + descender " + std::to_string(descender) +
                   " does not make a cell of " + std::to_string(spec.height) + " rows");
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0)
    fail(path, "cannot set a size of " + std::to_string(ppem) + " pixels");

  Table table(256, std::vector<uint8_t>(static_cast<size_t>(spec.height), 0));
  for (int code = 1; code < 256; ++code) {
    const char32_t ch = whisker::cp437_to_unicode(static_cast<uint8_t>(code));
    const FT_UInt index = FT_Get_Char_Index(face, ch);
    if (index == 0) fail(path, "the font has no glyph for " + describe(code));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0)
      fail(path, "cannot load the glyph for " + describe(code));
    FT_GlyphSlot slot = face->glyph;
    if (slot->advance.x != cell_width * 64)
      fail(path, "the glyph for " + describe(code) + " is not " + std::to_string(cell_width) + " pixels wide");
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
      fail(path, "cannot render the glyph for " + describe(code));
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.rows > 0 && bm.pixel_mode != FT_PIXEL_MODE_MONO)
      fail(path, "the glyph for " + describe(code) + " did not render as a monochrome bitmap");

    const int rows = static_cast<int>(bm.rows);
    const int width = static_cast<int>(bm.width);
    const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
    for (int r = 0; r < rows; ++r) {
      // A negative pitch stores the bottom row first.
      const unsigned char* line = bm.buffer + static_cast<size_t>(bm.pitch < 0 ? rows - 1 - r : r) * pitch;
      for (int c = 0; c < width; ++c) {
        if (((line[c / 8] >> (7 - c % 8)) & 1) == 0) continue;
        const int y = ascender - slot->bitmap_top + r;
        const int x = slot->bitmap_left + c;
        if (y < 0 || y >= spec.height || x < 0 || x >= cell_width)
          fail(path, "the glyph for " + describe(code) + " has a pixel at (" + std::to_string(x) + ", " +
                         std::to_string(y) + "), outside the " + std::to_string(cell_width) + "x" +
                         std::to_string(spec.height) + " cell");
        table[static_cast<size_t>(code)][static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
      }
    }
  }
  FT_Done_Face(face);
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen FONT_DIR OUTPUT.cpp\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string output = argv[2];

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) fail("FreeType", "cannot initialise");

  std::string text =
      "// Generated by tools/fontgen from the fonts in " + dir + ". Do not edit.\n"
      "#include \"services/font.h\"\n\nnamespace whisker::font {\n";
  for (const FontSpec& spec : fonts) {
    const Table table = render(library, dir, spec);
    text += "\nconst uint8_t " + std::string(spec.table) + "[256][" + std::to_string(spec.height) + "] = {\n";
    for (int code = 0; code < 256; ++code) {
      text += "    {";
      for (int r = 0; r < spec.height; ++r) {
        text += "0x" + hex(table[static_cast<size_t>(code)][static_cast<size_t>(r)], 2);
        if (r + 1 < spec.height) text += ",";
      }
      text += "},  // " + hex(static_cast<unsigned>(code), 2) + "\n";
    }
    text += "};\n";
  }
  text += "\n}  // namespace whisker::font\n";
  FT_Done_FreeType(library);

  // Written aside and renamed, so an interrupted build never leaves a
  // truncated table that a later build would take as up to date.
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) fail(temp, "cannot write");
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    fail(output, "cannot replace");
  }
  return 0;
}
