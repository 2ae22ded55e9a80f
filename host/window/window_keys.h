#pragma once
// What a key pressed in the window means: one of the window's own keys, or a
// key for the show (a CP437 character code, or code 0 and a PC scan code for
// keys without one). Reads SDL's key codes only, so it needs no window.
#include <SDL_keycode.h>

#include <cstdint>
#include <vector>

#include "services/keyboard.h"

namespace whisker {

enum class WindowKey {
  none,         // nothing for anyone (a plain letter: its character comes as text)
  show,         // a key for the show
  full_screen,  // Alt+Enter, F11: full screen on and off
  screenshot,   // Ctrl+F5
  pause,        // Pause: the show holds until the next key
};

struct KeyMeaning {
  WindowKey what = WindowKey::none;
  Key key{};  // for WindowKey::show
  bool operator==(const KeyMeaning&) const = default;
};

// A key press (SDL key code and modifier state). Keys with a character of
// their own (letters, digits, signs) arrive as text and mean nothing here,
// except with Ctrl (Ctrl+A is code 1).
KeyMeaning key_meaning(SDL_Keycode key, uint16_t modifiers);

// The keys typed as UTF-8 text: one code each, CP437; characters without a
// CP437 code and broken sequences are dropped.
std::vector<Key> text_keys(const char* utf8);

}  // namespace whisker
