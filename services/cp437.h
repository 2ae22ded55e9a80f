#pragma once
// Code page 437 as the PC shows it: the codes below 0x20 and 0x7F are drawn
// as their graphic symbols, not treated as controls.
#include <cstdint>

namespace whisker {

// The character drawn for a code; 0x00 gives U+0000 (a blank cell).
char32_t cp437_to_unicode(uint8_t code);

// The code that draws a character, or -1 when code page 437 has none. The
// control characters (below U+0020, and U+007F) give -1, since text typed at
// the keyboard must not turn into symbols; U+00A0 gives 0xFF.
int unicode_to_cp437(char32_t c);

}  // namespace whisker
