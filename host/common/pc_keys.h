#pragma once
// What a PC keyboard sent for a key, whichever host it was pressed on: the
// window (SDL key symbols) and the browser (KeyboardEvent.key names) both
// come through here, so a key means the same thing to the show everywhere.
#include <optional>
#include <string_view>

#include "services/keyboard.h"

namespace whisker {

// Keys that are not characters.
enum class NamedKey {
  none,
  enter, backspace, tab, escape, pause,
  up, down, left, right, home, end, page_up, page_down, insert, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

// Enter 13, Backspace 8, Tab 9, Esc 27, Ctrl+Break 3; cursor, editing and
// function keys 0 and their scan code; nothing for the rest (a bare Pause).
std::optional<Key> named_key(NamedKey key, bool ctrl);

// A typed character in code page 437, or nothing when it has no code there.
std::optional<Key> character_key(char32_t c);

// Ctrl with a letter: 1 to 26 (Ctrl+C is 3).
std::optional<Key> control_letter(char32_t letter);

// A KeyboardEvent.key name ("ArrowUp", "F5", "Enter", …); none otherwise.
NamedKey dom_named_key(std::string_view key);

// A browser key press: its KeyboardEvent.key and modifiers. Keys the page
// leaves to the browser (Alt or Meta combinations, lone modifiers, dead
// keys) give nothing.
std::optional<Key> dom_key(std::string_view key, bool ctrl, bool alt, bool meta);

}  // namespace whisker
