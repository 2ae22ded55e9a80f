/*
 * Turns SDL input into keys for the show along two paths that share no state. A key press is tried
 * in key_meaning against the window's own keys, then the named keys, then Ctrl with a letter.
 * Typed characters come through text_keys, which decodes the UTF-8 itself.
 */
#include "host/window/window_keys.h"

#include "host/common/pc_keys.h"

namespace whisker {

namespace {

NamedKey named(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return NamedKey::enter;
    case SDLK_BACKSPACE: return NamedKey::backspace;
    case SDLK_TAB: return NamedKey::tab;
    case SDLK_ESCAPE: return NamedKey::escape;
    case SDLK_PAUSE: return NamedKey::pause;
    case SDLK_UP: return NamedKey::up;
    case SDLK_DOWN: return NamedKey::down;
    case SDLK_LEFT: return NamedKey::left;
    case SDLK_RIGHT: return NamedKey::right;
    case SDLK_HOME: return NamedKey::home;
    case SDLK_END: return NamedKey::end;
    case SDLK_PAGEUP: return NamedKey::page_up;
    case SDLK_PAGEDOWN: return NamedKey::page_down;
    case SDLK_INSERT: return NamedKey::insert;
    case SDLK_DELETE: return NamedKey::del;
    case SDLK_F11: return NamedKey::f11;
    case SDLK_F12: return NamedKey::f12;
    default:
      // Needs f1 to f10 to be consecutive in NamedKey, as SDL's codes are: SDLK_F4 gives f1 + 3.
      if (k >= SDLK_F1 && k <= SDLK_F10)
        return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + static_cast<int>(k - SDLK_F1));
      return NamedKey::none;
  }
}

}  // namespace

KeyMeaning key_meaning(SDL_Keycode k, uint16_t mod) {
  const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  // The window's own keys never reach the show.
  if (k == SDLK_F11 || (enter && (mod & KMOD_ALT))) return {WindowKey::full_screen, {}};
  // Must stay ahead of the named keys, since named() maps F5 whether or not Ctrl is held.
  if (k == SDLK_F5 && ctrl) return {WindowKey::screenshot, {}};
  if (const auto key = named_key(named(k), ctrl)) return {WindowKey::show, *key};
  // Ctrl+Pause is Ctrl+Break (above); Pause alone holds the show.
  if (k == SDLK_PAUSE) return {WindowKey::pause, {}};
  // SDL's letter codes ignore Shift, so Ctrl+Shift+A takes the same path as Ctrl+A.
  if (ctrl && k >= SDLK_a && k <= SDLK_z)
    if (const auto key = control_letter(static_cast<char32_t>(k))) return {WindowKey::show, *key};
  return {};
}

std::vector<Key> text_keys(const char* utf8) {
  std::vector<Key> keys;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (p && *p) {
    char32_t c = 0;
    int extra = 0;
    if (*p < 0x80)
      c = *p;
    else if ((*p & 0xE0) == 0xC0)
      c = *p & 0x1F, extra = 1;
    else if ((*p & 0xF0) == 0xE0)
      c = *p & 0x0F, extra = 2;
    else if ((*p & 0xF8) == 0xF0)
      c = *p & 0x07, extra = 3;
    else {
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      // The byte that breaks a sequence is not consumed: C3 41 drops the C3 and still reads the A.
      // The closing zero fails here too, so a cut-off sequence never reads past the end.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
      c = (c << 6) | (*p & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < least[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
    if (const auto key = character_key(c)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace whisker
