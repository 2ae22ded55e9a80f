// The recorder's typist: the --keys script typed at the show's waits, with
// its pauses, and into a command that does not say when it waits.
#include "host/recorder/key_typist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/errors.h"

namespace whisker {
namespace {

Key k(char c) { return Key{static_cast<uint8_t>(c), 0}; }

std::string typed(Keyboard& keyboard) {
  std::string s;
  Key key;
  while (keyboard.pop(key)) s += key.text();
  return s;
}

TEST(KeyTypist, TypesTheScriptInOrderThenStopsTheShowNamingTheScene) {
  KeyTypist typist({k(' '), k('0'), k('\r')}, {}, 0);
  Keyboard keyboard;
  typist.key_wanted(keyboard, 1);
  typist.key_wanted(keyboard, 3);
  EXPECT_EQ(typist.keys_left(), 1u);
  typist.key_wanted(keyboard, 3);
  EXPECT_EQ(typed(keyboard), " 0\r");
  EXPECT_EQ(typist.keys_left(), 0u);
  try {
    typist.key_wanted(keyboard, 4);
    FAIL() << "typed a key it did not have";
  } catch (const ShowStopped& e) {
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.reason, "scene 4 ran out of keys");
  }
  EXPECT_TRUE(keyboard.empty());
}

TEST(KeyTypist, PausesAreEachKeysOwnPlusTheOneForEveryKey) {
  // Own pauses for the first two keys only; 100 ns before every key.
  KeyTypist typist({k('a'), k('b'), k('c')}, {5, 7}, 100);
  Keyboard keyboard;
  const int64_t expected[] = {105, 107, 100, 0};  // the last: none left
  for (int64_t want : expected) {
    EXPECT_EQ(typist.pause(), want) << typist.keys_left() << " keys left";
    if (typist.keys_left() > 0) typist.key_wanted(keyboard, 1);
  }
}

TEST(KeyTypist, CtrlCGoesIntoARunningCommandOnlyWhenItIsNext) {
  KeyTypist typist({k('x'), k('\x03'), k('y')}, {}, 0);
  Keyboard keyboard;
  typist.command_runs(keyboard, 1'000);
  EXPECT_TRUE(keyboard.empty()) << "x is next, not Ctrl+C";
  typist.key_wanted(keyboard, 4);
  typist.command_runs(keyboard, 2'000);
  typist.command_runs(keyboard, 3'000);  // y is next now
  EXPECT_EQ(typed(keyboard), "x\x03");
  EXPECT_EQ(typist.keys_left(), 1u);
}

// A command that does not say when it waits: what quiet output brings.
// Times in ns of the wall clock; the typist starts as if a key went in at 0.
TEST(KeyTypist, AQuietCommandGetsTheNextKeyAfterItsQuietTime) {
  struct Step {
    int64_t now, quiet;
    bool keyboard_busy;
    int64_t returns;  // the pause taken (-1: stops the show)
    const char* typed;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"quiet just under 50 ms: nothing", {{10'000'000'000, 49'999'999, false, 0, ""}}},
      {"quiet 50 ms after it printed: the key and its pause", {{10'000'000'000, 50'000'000, false, 250, "a"}}},
      {"a key still in the buffer: nothing more", {{10'000'000'000, 60'000'000, true, 0, ""}}},
      {"no output since the last key: only after 2 s",
       {{10'000'000'000, 50'000'000, false, 250, "a"},
        {10'060'000'000, 60'000'000, false, 0, ""},
        {11'999'999'999, 1'999'999'999, false, 0, ""},
        {12'000'000'000, 2'000'000'000, false, 0, "b"}}},
      {"it answered the last key: 50 ms after it",
       {{10'000'000'000, 50'000'000, false, 250, "a"}, {10'060'000'000, 50'000'000, false, 0, "b"}}},
      {"out of keys: quiet 2 s stops the show",
       {{10'000'000'000, 50'000'000, false, 250, "a"},
        {10'060'000'000, 50'000'000, false, 0, "b"},
        {12'059'999'999, 2'000'000'000, false, 0, ""},
        {12'060'000'000, 1'999'999'999, false, 0, ""},
        {12'060'000'000, 2'000'000'000, false, -1, ""}}},
  };
  for (const Case& c : cases) {
    KeyTypist typist({k('a'), k('b')}, {250}, 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      Keyboard keyboard;
      if (s.keyboard_busy) keyboard.push(k('z'));
      if (s.returns < 0) {
        EXPECT_THROW(typist.command_idle(keyboard, 5, s.quiet, s.now), ShowStopped) << c.what << ", step " << i;
        continue;
      }
      EXPECT_EQ(typist.command_idle(keyboard, 5, s.quiet, s.now), s.returns) << c.what << ", step " << i;
      if (s.keyboard_busy) keyboard.clear();
      EXPECT_EQ(typed(keyboard), s.typed) << c.what << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace whisker
