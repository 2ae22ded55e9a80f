/*
 * Turns SDL key presses into window actions or show keys, and typed UTF-8 into CP437 keys, with
 * the PC codes held in the file itself. In key_meaning the order of the tests decides: window
 * shortcuts, then keys with a character code, then scan_code for the rest. text_keys works apart
 * from it and shares only the Key form.
 */
#include "host/window_keys.h"

#include "services/cp437.h"

namespace whisker {

namespace {

// PC scan codes of the keys that have no character code.
int scan_code(SDL_Keycode k) {
  switch (k) {
    case SDLK_UP: return 72;
    case SDLK_DOWN: return 80;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_HOME: return 71;
    case SDLK_END: return 79;
    case SDLK_PAGEUP: return 73;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    case SDLK_F12: return 134;
    default:
      // F1 to F10 run from 59 to 68 without a gap, so F5 gives 59 + 4 = 63; F12 lies outside that
      // run and has its own case.
      if (k >= SDLK_F1 && k <= SDLK_F10) return 59 + static_cast<int>(k - SDLK_F1);
      // Zero stands for no scan code, and key_meaning tests for it.
      return 0;
  }
}

KeyMeaning show_key(uint8_t code, uint8_t scan = 0) { return {WindowKey::show, Key{code, scan}}; }

}  // namespace

KeyMeaning key_meaning(SDL_Keycode k, uint16_t mod) {
  const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
  // The window's own keys never reach the show.
  if (k == SDLK_F11 || (enter && (mod & KMOD_ALT))) return {WindowKey::full_screen, {}};
  if (k == SDLK_F5 && (mod & KMOD_CTRL)) return {WindowKey::screenshot, {}};
  if (enter) return show_key(13);
  if (k == SDLK_BACKSPACE) return show_key(8);
  if (k == SDLK_TAB) return show_key(9);
  if (k == SDLK_ESCAPE) return show_key(27);
  if ((mod & KMOD_CTRL) && k == SDLK_PAUSE) return show_key(3);  // Ctrl+Break
  // Ctrl+C gives 'c' - 'a' + 1 = 3, the same key as Ctrl+Break above.
  if ((mod & KMOD_CTRL) && k >= SDLK_a && k <= SDLK_z) return show_key(static_cast<uint8_t>(k - SDLK_a + 1));
  // Modifiers play no part here: Ctrl+F1 gives the same key as F1.
  if (const int scan = scan_code(k)) return show_key(0, static_cast<uint8_t>(scan));
  return {};
}

std::vector<Key> text_keys(const char* utf8) {
  std::vector<Key> keys;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (p && *p) {
    char32_t c = 0;
    int extra = 0;
    if (*p < 0x80) c = *p;
    else if ((*p & 0xE0) == 0xC0) c = *p & 0x1F, extra = 1;
    else if ((*p & 0xF0) == 0xE0) c = *p & 0x0F, extra = 2;
    else if ((*p & 0xF8) == 0xF0) c = *p & 0x07, extra = 3;
    else { ++p; continue; }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) { ok = false; break; }
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
      // 0xE9.
      c = (c << 6) | (*p & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, and is dropped.
    if (!ok || c < least[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
    const int code = unicode_to_cp437(c);
    // Code 0 would mark a key known by its scan code, so only positive codes pass.
    if (code > 0) keys.push_back({static_cast<uint8_t>(code), 0});
  }
  return keys;
}

}  // namespace whisker
