// The speaker's sound as the recorder hands it to its sinks: a second
// behind the pictures, once a second or before a frame, never more than a
// second in one piece.
#include "host/recorder/sound_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace whisker {
namespace {

struct Heard : FrameSink {
  std::vector<size_t> sizes;
  std::vector<int64_t> until;
  std::vector<int16_t> samples;
  void frame(int64_t, const Picture&, int) override {}
  void sound(const std::vector<int16_t>& s, int64_t until_ns) override {
    sizes.push_back(s.size());
    until.push_back(until_ns);
    samples.insert(samples.end(), s.begin(), s.end());
  }
};

TEST(SoundFeed, ASecondBehindInPiecesOfAtMostASecond) {
  struct Step {
    char what;  // r: refresh, f: before a frame, e: to the end
    int64_t t_ns;
    std::vector<size_t> sizes;  // the pieces it hands on (48 kHz)
    std::vector<int64_t> until;
  } steps[] = {
      {'r', 500'000'000, {}, {}},
      {'r', 1'000'000'000, {}, {}},  // up to 0: nothing yet
      {'r', 1'900'000'000, {}, {}},  // not a second since the last
      {'r', 2'500'000'000, {48000, 24000}, {1'000'000'000, 1'500'000'000}},
      {'f', 2'600'000'000, {4800}, {1'600'000'000}},
      {'f', 2'600'000'000, {}, {}},
      {'r', 3'000'000'000, {}, {}},
      {'e', 4'000'000'000, {48000, 48000, 19200}, {2'600'000'000, 3'600'000'000, 4'000'000'000}},
  };
  Heard heard;
  SoundFeed feed(heard);
  feed.change(0, 440);
  for (const Step& s : steps) {
    const size_t before = heard.sizes.size();
    if (s.what == 'r') feed.refresh(s.t_ns);
    if (s.what == 'f') feed.before_frame(s.t_ns);
    if (s.what == 'e') feed.feed_until(s.t_ns);
    EXPECT_EQ(std::vector<size_t>(heard.sizes.begin() + before, heard.sizes.end()), s.sizes) << s.what << s.t_ns;
    EXPECT_EQ(std::vector<int64_t>(heard.until.begin() + before, heard.until.end()), s.until) << s.what << s.t_ns;
  }
  // Four seconds of a tone, not of silence.
  ASSERT_EQ(heard.samples.size(), 192000u);
  EXPECT_GT(*std::max_element(heard.samples.begin(), heard.samples.end()), 500);
}

}  // namespace
}  // namespace whisker
