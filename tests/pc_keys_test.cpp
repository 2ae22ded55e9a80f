// Browser keys reach the show as the window's keys do.
#include "host/common/pc_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace whisker {
namespace {

// Feeds browser key names with their Ctrl, Alt and Meta states through dom_key and compares the
// result with a table of expected keys. The table covers characters, named keys, modifier
// combinations and input that must give no key at all. A second test goes through the alphabet
// with control_letter on its own, so the table needs only a few Ctrl rows.
struct DomCase {
  const char* key;
  // Same order as dom_key's arguments. In the table Alt or Meta alone gives no key, while Ctrl and
  // Alt together let the character through.
  bool ctrl, alt, meta;
  // A character's code goes in the first number, as Enter's 13; where that is 0 the second number
  // tells the key, as 72 for ArrowUp. An empty value means dom_key must return nothing.
  std::optional<Key> want;
};

TEST(PcKeys, DomKeysGiveTheWindowsCodes) {
  const DomCase cases[] = {
      {"a", false, false, false, Key{'a', 0}},
      {"Z", false, false, false, Key{'Z', 0}},
      {" ", false, false, false, Key{' ', 0}},
      {"2", false, false, false, Key{'2', 0}},
      {"\xC3\xA9", false, false, false, Key{0x82, 0}},       // é
      {"\xE2\x96\x91", false, false, false, Key{0xB0, 0}},   // light shade
      {"\xE2\x82\xAC", false, false, false, std::nullopt},   // € has no code
      {"Enter", false, false, false, Key{13, 0}},
      {"Backspace", false, false, false, Key{8, 0}},
      {"Tab", false, false, false, Key{9, 0}},
      {"Escape", false, false, false, Key{27, 0}},
      {"c", true, false, false, Key{3, 0}},                  // Ctrl+C
      {"Z", true, false, false, Key{26, 0}},
      {"1", true, false, false, std::nullopt},
      {"Pause", true, false, false, Key{3, 0}},              // Ctrl+Break
      {"Pause", false, false, false, std::nullopt},
      {"ArrowUp", false, false, false, Key{0, 72}},
      {"ArrowDown", false, false, false, Key{0, 80}},
      {"ArrowLeft", false, false, false, Key{0, 75}},
      {"ArrowRight", false, false, false, Key{0, 77}},
      {"Home", false, false, false, Key{0, 71}},
      {"End", false, false, false, Key{0, 79}},
      {"PageUp", false, false, false, Key{0, 73}},
      {"PageDown", false, false, false, Key{0, 81}},
      {"Insert", false, false, false, Key{0, 82}},
      {"Delete", false, false, false, Key{0, 83}},
      {"F1", false, false, false, Key{0, 59}},
      {"F10", false, false, false, Key{0, 68}},
      {"F12", false, false, false, Key{0, 134}},
      {"F11", false, false, false, std::nullopt},            // the browser's full screen
      {"Enter", false, true, false, std::nullopt},           // Alt+Enter: the page's full screen
      {"a", false, true, false, std::nullopt},
      {"v", false, false, true, std::nullopt},
      {"@", true, true, false, Key{'@', 0}},                 // AltGr
      {"Shift", false, false, false, std::nullopt},
      {"Dead", false, false, false, std::nullopt},
      {"Unidentified", false, false, false, std::nullopt},
      {"", false, false, false, std::nullopt},
      {"\xC3", false, false, false, std::nullopt},           // cut-off UTF-8
      {"ab", false, false, false, std::nullopt},
  };
  // A mismatch prints the key but not its modifiers, and some keys, such as Pause, have two rows.
  for (const DomCase& c : cases) EXPECT_EQ(dom_key(c.key, c.ctrl, c.alt, c.meta), c.want) << c.key;
}

TEST(PcKeys, EveryLetterWithCtrl) {
  for (char32_t c = 'a'; c <= 'z'; ++c) {
    // Counts from 1: 'a' gives 1, 'c' gives 3 and 'z' gives 26.
    EXPECT_EQ(control_letter(c), (Key{static_cast<uint8_t>(c - 'a' + 1), 0}));
    // The capital must give the same code, so Shift or Caps Lock makes no difference.
    EXPECT_EQ(control_letter(c - 'a' + 'A'), control_letter(c));
  }
}

}  // namespace
}  // namespace whisker
