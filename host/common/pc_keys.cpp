/*
 * Translates key presses into Key values, which hold a character code, or 0 and a scan code. A
 * browser press enters at dom_key, which settles the modifiers, looks the text up as a key name
 * and then tries it as a single character. named_key, character_key and control_letter can also be
 * called directly when the kind of key is already known. A press without a code gives nothing, and
 * no state is kept between calls.
 */
#include "host/common/pc_keys.h"

#include <array>
#include <utility>

#include "services/cp437.h"

namespace whisker {

namespace {

// The scan codes of the keys without a character.
int scan_code(NamedKey key) {
  switch (key) {
    case NamedKey::up: return 72;
    case NamedKey::down: return 80;
    case NamedKey::left: return 75;
    case NamedKey::right: return 77;
    case NamedKey::home: return 71;
    case NamedKey::end: return 79;
    case NamedKey::page_up: return 73;
    case NamedKey::page_down: return 81;
    case NamedKey::insert: return 82;
    case NamedKey::del: return 83;
    case NamedKey::f11: return 0;  // full screen, the host's own key
    case NamedKey::f12: return 134;
    default:
      // Relies on f1 to f10 standing in a row in the enum: f5 gives 59 + 4 = 63.
      if (key >= NamedKey::f1 && key <= NamedKey::f10)
        return 59 + (static_cast<int>(key) - static_cast<int>(NamedKey::f1));
      return 0;
  }
}

// The first code point of UTF-8 text, if the text is exactly one.
std::optional<char32_t> single_code_point(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  int extra;
  char32_t c;
  if (b0 < 0x80) c = b0, extra = 0;
  else if ((b0 & 0xE0) == 0xC0) c = b0 & 0x1F, extra = 1;
  else if ((b0 & 0xF0) == 0xE0) c = b0 & 0x0F, extra = 2;
  else if ((b0 & 0xF8) == 0xF0) c = b0 & 0x07, extra = 3;
  else return std::nullopt;
  // The first byte fixes the length, so a name such as "Shift" fails here: its S calls for one
  // byte and there are five.
  if (s.size() != static_cast<size_t>(extra) + 1) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each further byte adds six bits: C3 A9 starts with 3 and ends with 3 * 64 + 41 = 233, which
    // is é.
    c = (c << 6) | (b & 0x3F);
  }
  return c;
}

}  // namespace

std::optional<Key> named_key(NamedKey key, bool ctrl) {
  switch (key) {
    case NamedKey::none: return std::nullopt;
    case NamedKey::enter: return Key{key_code::enter, 0};
    case NamedKey::backspace: return Key{key_code::backspace, 0};
    case NamedKey::tab: return Key{key_code::tab, 0};
    case NamedKey::escape: return Key{key_code::esc, 0};
    case NamedKey::pause: return ctrl ? std::optional<Key>(Key{key_code::ctrl_c, 0}) : std::nullopt;  // Ctrl+Break
    default: break;
  }
  // A scan code of 0 means there is none, so f11 gives nothing.
  const int scan = scan_code(key);
  if (!scan) return std::nullopt;
  return Key{0, static_cast<uint8_t>(scan)};
}

std::optional<Key> character_key(char32_t c) {
  const int code = unicode_to_cp437(c);
  // Code 0 is refused too, because a 0 in that place marks a key that has only a scan code.
  if (code <= 0 || code > 255) return std::nullopt;
  return Key{static_cast<uint8_t>(code), 0};
}

std::optional<Key> control_letter(char32_t letter) {
  // Shift makes no difference: c and C both give 3. Digits and signs fall through to nothing.
  if (letter >= 'a' && letter <= 'z') return Key{static_cast<uint8_t>(letter - 'a' + 1), 0};
  if (letter >= 'A' && letter <= 'Z') return Key{static_cast<uint8_t>(letter - 'A' + 1), 0};
  return std::nullopt;
}

NamedKey dom_named_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, NamedKey>, 27> names{{
      {"Enter", NamedKey::enter}, {"Backspace", NamedKey::backspace}, {"Tab", NamedKey::tab},
      {"Escape", NamedKey::escape}, {"Pause", NamedKey::pause}, {"Cancel", NamedKey::pause},
      {"ArrowUp", NamedKey::up}, {"ArrowDown", NamedKey::down}, {"ArrowLeft", NamedKey::left},
      {"ArrowRight", NamedKey::right}, {"Home", NamedKey::home}, {"End", NamedKey::end},
      {"PageUp", NamedKey::page_up}, {"PageDown", NamedKey::page_down}, {"Insert", NamedKey::insert},
      {"Delete", NamedKey::del}, {"F1", NamedKey::f1}, {"F2", NamedKey::f2}, {"F3", NamedKey::f3},
      {"F4", NamedKey::f4}, {"F5", NamedKey::f5}, {"F6", NamedKey::f6}, {"F7", NamedKey::f7},
      {"F8", NamedKey::f8}, {"F9", NamedKey::f9}, {"F10", NamedKey::f10}, {"F12", NamedKey::f12},
  }};
  // F11 is not in the table, so dom_key goes on to try it as a character and drops it for being
  // three bytes long.
  for (const auto& [name, named] : names)
    if (name == key) return named;
  return NamedKey::none;
}

std::optional<Key> dom_key(std::string_view key, bool ctrl, bool alt, bool meta) {
  // Alt and Meta combinations belong to the browser and the desktop, as
  // Alt+Enter and F11 belong to the window.
  // Ctrl+Alt with a character is AltGr on some systems: the character.
  if (meta || (alt && !ctrl)) return std::nullopt;
  if (alt && ctrl) {
    // Key names are not looked up on this path, so Ctrl+Alt+Enter gives nothing.
    const std::optional<char32_t> c = single_code_point(key);
    return c ? character_key(*c) : std::nullopt;
  }
  // ctrl is handed on because Pause gives a key only when Ctrl is held.
  if (const NamedKey named = dom_named_key(key); named != NamedKey::none) return named_key(named, ctrl);
  const std::optional<char32_t> c = single_code_point(key);
  if (!c) return std::nullopt;  // "Shift", "Dead", "Unidentified", …
  if (ctrl) return control_letter(*c);
  return character_key(*c);
}

}  // namespace whisker
