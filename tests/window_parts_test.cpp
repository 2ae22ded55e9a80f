// The window's parts that need no window: what a key press means, the text
// typed as UTF-8, the pictures waiting to be shown, the sound's cushion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/window/audio_cushion.h"
#include "host/window/picture_queue.h"
#include "host/window/window_keys.h"

namespace whisker {
namespace {

TEST(WindowKeys, KeyPressesMeanWhatThePcGave) {
  const struct Case {
    SDL_Keycode key;
    uint16_t mod;
    KeyMeaning want;
  } cases[] = {
      {SDLK_RETURN, KMOD_NONE, {WindowKey::show, {13, 0}}},
      {SDLK_KP_ENTER, KMOD_NONE, {WindowKey::show, {13, 0}}},
      {SDLK_BACKSPACE, KMOD_NONE, {WindowKey::show, {8, 0}}},
      {SDLK_TAB, KMOD_NONE, {WindowKey::show, {9, 0}}},
      {SDLK_ESCAPE, KMOD_NONE, {WindowKey::show, {27, 0}}},
      {SDLK_c, KMOD_LCTRL, {WindowKey::show, {3, 0}}},
      {SDLK_a, KMOD_RCTRL, {WindowKey::show, {1, 0}}},
      {SDLK_z, KMOD_LCTRL, {WindowKey::show, {26, 0}}},
      {SDLK_PAUSE, KMOD_LCTRL, {WindowKey::show, {3, 0}}},
      {SDLK_UP, KMOD_NONE, {WindowKey::show, {0, 72}}},
      {SDLK_DOWN, KMOD_NONE, {WindowKey::show, {0, 80}}},
      {SDLK_LEFT, KMOD_NONE, {WindowKey::show, {0, 75}}},
      {SDLK_RIGHT, KMOD_NONE, {WindowKey::show, {0, 77}}},
      {SDLK_HOME, KMOD_NONE, {WindowKey::show, {0, 71}}},
      {SDLK_END, KMOD_NONE, {WindowKey::show, {0, 79}}},
      {SDLK_PAGEUP, KMOD_NONE, {WindowKey::show, {0, 73}}},
      {SDLK_PAGEDOWN, KMOD_NONE, {WindowKey::show, {0, 81}}},
      {SDLK_INSERT, KMOD_NONE, {WindowKey::show, {0, 82}}},
      {SDLK_DELETE, KMOD_NONE, {WindowKey::show, {0, 83}}},
      {SDLK_F1, KMOD_NONE, {WindowKey::show, {0, 59}}},
      {SDLK_F10, KMOD_NONE, {WindowKey::show, {0, 68}}},
      {SDLK_F12, KMOD_NONE, {WindowKey::show, {0, 134}}},
      // The window's own keys never reach the show.
      {SDLK_F11, KMOD_NONE, {WindowKey::full_screen, {}}},
      {SDLK_RETURN, KMOD_LALT, {WindowKey::full_screen, {}}},
      {SDLK_KP_ENTER, KMOD_RALT, {WindowKey::full_screen, {}}},
      {SDLK_F5, KMOD_LCTRL, {WindowKey::screenshot, {}}},
      {SDLK_F5, KMOD_NONE, {WindowKey::show, {0, 63}}},
      {SDLK_PAUSE, KMOD_NONE, {WindowKey::pause, {}}},
      {SDLK_PAUSE, KMOD_LSHIFT, {WindowKey::pause, {}}},
      // Keys with a character come as text, not here.
      {SDLK_a, KMOD_NONE, {}},
      {SDLK_a, KMOD_LSHIFT, {}},
      {SDLK_1, KMOD_NONE, {}},
      {SDLK_SPACE, KMOD_NONE, {}},
      {SDLK_LSHIFT, KMOD_LSHIFT, {}},
  };
  for (const Case& c : cases) {
    const KeyMeaning got = key_meaning(c.key, c.mod);
    EXPECT_EQ(got, c.want) << "key " << c.key << " mod " << c.mod << ": got " << static_cast<int>(got.what)
                           << " " << int{got.key.code} << "/" << int{got.key.scan};
  }
}

std::vector<int> codes(const char* utf8) {
  std::vector<int> out;
  for (const Key& k : text_keys(utf8)) {
    EXPECT_EQ(k.scan, 0);
    out.push_back(k.code);
  }
  return out;
}

TEST(WindowKeys, TextBecomesCp437Codes) {
  const struct Case {
    const char* utf8;
    std::vector<int> want;
  } cases[] = {
      {"a", {'a'}},
      {"Hi 2", {'H', 'i', ' ', '2'}},
      {"\xC3\xA9", {0x82}},                 // é
      {"\xC3\xBC\xC3\x9F", {0x81, 0xE1}},   // ü ß
      {"\xE2\x96\x91", {0xB0}},             // light shade
      {"\xE2\x82\xA7", {0x9E}},             // peseta sign
      {"\xC2\xA0", {0xFF}},                 // no-break space
      {"\xE2\x82\xAC", {}},                 // euro: not in CP437
      {"\xF0\x9F\x98\x80x", {'x'}},         // emoji dropped, x kept
      {"\x7F\x01", {}},                     // control characters are not text
      {"\xC3", {}},                         // cut short
      {"\xC3x", {'x'}},                     // broken sequence, then a letter
      {"\x80\xBF" "b", {'b'}},              // stray continuation bytes
      {"\xC1\xA1", {}},                     // overlong 'a'
      {"\xE0\x80\xA0", {}},                 // overlong space
      {"\xED\xA0\x80", {}},                 // a surrogate
      {"\xF4\x90\x80\x80", {}},             // past U+10FFFF
      {"\xFF" "c", {'c'}},                  // never a UTF-8 byte
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(c.utf8), c.want) << "text " << testing::PrintToString(std::string(c.utf8));
  EXPECT_TRUE(text_keys(nullptr).empty());
}

Image image_of(const std::vector<uint8_t>& px, int w, int h) { return {w, h, px.data()}; }

TEST(PictureQueue, OnlyPicturesThatDifferAreQueued) {
  std::vector<uint8_t> a(16 * 4, 1), b = a;
  b[5] = 2;
  PictureQueue q;
  EXPECT_TRUE(q.take(10, image_of(a, 16, 4), 1));
  // Same counter: the same picture, not even compared.
  EXPECT_FALSE(q.take(20, image_of(b, 16, 4), 1));
  // A new counter with the same pixels (drawn over with the same colours).
  EXPECT_FALSE(q.take(30, image_of(a, 16, 4), 2));
  EXPECT_TRUE(q.take(40, image_of(b, 16, 4), 3));
  // The same pixels at another shape are another picture.
  EXPECT_TRUE(q.take(50, image_of(b, 8, 8), 4));
  int64_t t = 0;
  ASSERT_TRUE(q.next_time(t));
  EXPECT_EQ(t, 10);
  EXPECT_FALSE(q.advance_to(5));
  // Pictures whose time has passed are passed over; the newest is shown.
  EXPECT_TRUE(q.advance_to(45));
  EXPECT_EQ(q.shown().t_ns, 40);
  EXPECT_EQ(q.shown().pixels[5], 2);
  ASSERT_TRUE(q.next_time(t));
  EXPECT_EQ(t, 50);
  EXPECT_TRUE(q.advance_to(50));
  EXPECT_EQ(q.shown().width, 8);
  EXPECT_TRUE(q.empty());
  // The queue's buffers are reused and stay right.
  std::vector<uint8_t> c(16 * 4, 7);
  EXPECT_TRUE(q.take(60, image_of(c, 16, 4), 5));
  EXPECT_TRUE(q.advance_to(60));
  EXPECT_EQ(q.shown().pixels, c);
}

TEST(AudioCushion, GrowsAfterAnUnderrunUpToItsLimit) {
  AudioCushion c(48000);
  const uint32_t block = 1400;  // about one refresh of 16-bit mono
  EXPECT_EQ(c.latency_ns(), 50'000'000);
  EXPECT_EQ(c.latency_bytes(), 4800u);
  // Silence into a dry queue is left out; sound into it is primed.
  EXPECT_EQ(c.plan(0, false, block), AudioCushion::Action::skip);
  EXPECT_TRUE(c.quiet());
  EXPECT_EQ(c.plan(0, true, block), AudioCushion::Action::prime);
  EXPECT_FALSE(c.quiet());
  EXPECT_EQ(c.plan(5000, true, block), AudioCushion::Action::queue);
  // A stall: the queue ran dry under a note. The cushion grows.
  EXPECT_EQ(c.plan(0, true, block), AudioCushion::Action::prime);
  EXPECT_EQ(c.underruns(), 1);
  EXPECT_EQ(c.latency_ns(), 100'000'000);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c.plan(3000, true, block), AudioCushion::Action::queue);
    EXPECT_EQ(c.plan(0, true, block), AudioCushion::Action::prime);
  }
  EXPECT_EQ(c.underruns(), 6);
  EXPECT_EQ(c.latency_ns(), AudioCushion::most_ns);
  // Far behind the show: what is queued is dropped.
  EXPECT_EQ(c.plan(3 * c.latency_bytes() + 2, true, block), AudioCushion::Action::trim);
}

// Trimmed exactly when more than the cushion, what the show ran ahead and
// twice the cushion again are queued: a sample less is kept.
TEST(AudioCushion, TrimsOnlyPastTwiceTheCushionBeyondWhatIsExpected) {
  struct Case {
    int underruns;     // before, each growing the cushion by 50 ms (4800 bytes)
    uint32_t ahead;    // bytes the show runs ahead
    uint32_t queued;
    bool sounds;
    AudioCushion::Action action;
  };
  using A = AudioCushion::Action;
  const Case cases[] = {
      {0, 0, 3 * 4800, true, A::queue},          {0, 0, 3 * 4800 + 2, true, A::trim},
      {0, 0, 3 * 4800 + 2, false, A::trim},      {0, 9600, 3 * 4800 + 9600, true, A::queue},
      {0, 9601, 3 * 4800 + 9600 + 2, true, A::trim}, {1, 0, 3 * 9600, true, A::queue},
      {1, 0, 3 * 9600 + 2, true, A::trim},       {3, 0, 3 * 19200, true, A::queue},
      {5, 0, 3 * 19200 + 2, false, A::trim},
  };
  for (const Case& c : cases) {
    AudioCushion cushion(48000);
    const uint32_t block = 1400;
    ASSERT_EQ(cushion.plan(0, true, block), A::prime);
    for (int i = 0; i < c.underruns; ++i) ASSERT_EQ(cushion.plan(0, true, block), A::prime);
    EXPECT_EQ(cushion.plan(c.queued, c.sounds, block, c.ahead), c.action)
        << c.underruns << " underruns, " << c.ahead << " ahead, " << c.queued << " queued";
    if (c.action == A::trim) {
      // What is left is the block alone: sound goes on behind it; after a
      // block of silence the next sound fills the cushion first.
      EXPECT_EQ(cushion.plan(block, true, block, c.ahead), c.sounds ? A::queue : A::prime);
      EXPECT_EQ(cushion.underruns(), c.underruns);
    }
  }
}

TEST(AudioCushion, TheSilenceAfterATuneRunsOutWithoutAnUnderrun) {
  AudioCushion c(48000);
  const uint32_t block = 1400;
  EXPECT_EQ(c.plan(0, true, block), AudioCushion::Action::prime);
  // The tune ends: its silence keeps the queue going while sound is still in it.
  EXPECT_EQ(c.plan(4800, false, block), AudioCushion::Action::queue);
  EXPECT_EQ(c.plan(4800, false, block), AudioCushion::Action::queue);
  EXPECT_FALSE(c.quiet());
  // Only that silence is left (2800 bytes of it were queued): no more.
  EXPECT_EQ(c.plan(2800, false, block), AudioCushion::Action::skip);
  EXPECT_TRUE(c.quiet());
  EXPECT_EQ(c.plan(1000, false, block), AudioCushion::Action::skip);
  EXPECT_EQ(c.plan(0, false, block), AudioCushion::Action::skip);
  EXPECT_EQ(c.underruns(), 0);
  EXPECT_EQ(c.latency_ns(), AudioCushion::start_ns);
  // The next sound starts with a fresh cushion.
  EXPECT_EQ(c.plan(0, true, block), AudioCushion::Action::prime);
  EXPECT_EQ(c.prime_bytes(), 4800u);
  EXPECT_EQ(c.underruns(), 0);
}

TEST(AudioCushion, SoundAfterARestIsPutAtItsMoment) {
  AudioCushion c(48000);
  const uint32_t block = 1400;
  EXPECT_EQ(c.plan(0, true, block), AudioCushion::Action::prime);
  EXPECT_EQ(c.plan(4800, false, block), AudioCushion::Action::queue);
  EXPECT_EQ(c.plan(1400, false, block), AudioCushion::Action::skip);
  // A rest: 600 bytes of its silence still to play when the next note
  // comes; the cushion is filled up to its latency first.
  EXPECT_EQ(c.plan(600, true, block), AudioCushion::Action::prime);
  EXPECT_EQ(c.prime_bytes(), 4200u);
  EXPECT_EQ(c.plan(4000, false, block), AudioCushion::Action::queue);
  EXPECT_EQ(c.plan(1400, false, block), AudioCushion::Action::skip);
  // The show ran 100 ms (9600 bytes) ahead over a still, quiet picture: the
  // note waits that much longer, and so much queued is no backlog.
  EXPECT_EQ(c.plan(0, true, block, 9601), AudioCushion::Action::prime);
  EXPECT_EQ(c.prime_bytes(), 4800u + 9600u);
  EXPECT_EQ(c.plan(4800 + 9600, true, block, 9600), AudioCushion::Action::queue);
  EXPECT_EQ(c.plan(4800 + 9600 + 2 * 4800 + 2, true, block, 9600), AudioCushion::Action::trim);
  EXPECT_EQ(c.underruns(), 0);
}

}  // namespace
}  // namespace whisker
