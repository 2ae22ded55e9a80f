// What a frame sink is handed: the recorder keeps the rules of frame_sink.h
// for a whole show, the timeline makes them of the frames as taken, and the
// fan-out hands every sink the same and refuses a feed that breaks them.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/recorder/frame_sink.h"
#include "host/recorder/recorder.h"
#include "host/recorder/key_script.h"
#include "scenes/show.h"
#include "services/clock.h"
#include "services/display.h"
#include "services/errors.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

struct Collected : FrameSink {
  bool frames_wanted = true, sound_wanted = true;
  std::vector<int> scenes_ended;
  bool takes_frames() const override { return frames_wanted; }
  bool takes_sound() const override { return sound_wanted; }
  void scene_ends(int scene, const Display&) override { scenes_ended.push_back(scene); }
  struct Frame {
    int64_t t_ns;
    Picture picture;
    int scene;
  };
  std::vector<Frame> frames;
  std::vector<int16_t> samples;
  std::vector<int64_t> sound_until;
  void frame(int64_t t_ns, const Picture& picture, int scene) override { frames.push_back({t_ns, picture, scene}); }
  void sound(const std::vector<int16_t>& s, int64_t until_ns) override {
    samples.insert(samples.end(), s.begin(), s.end());
    sound_until.push_back(until_ns);
  }
};

// 4 times 2 gives the 8 bytes, all of one colour, so different arguments give different pixels.
Picture picture(uint8_t colour) { return Picture{0, 4, 2, std::vector<uint8_t>(8, colour)}; }

TEST(FanOutSink, HandsEverySinkTheSameInOrder) {
  Collected a, b;
  FanOutSink fan;
  fan.add(a);
  fan.add(b);
  fan.frame(0, picture(0), 1);
  fan.sound({1, 2, 3}, 100);
  fan.frame(50, picture(7), 2);
  fan.sound({4}, 150);
  for (const Collected* c : {&a, &b}) {
    ASSERT_EQ(c->frames.size(), 2u);
    EXPECT_EQ(c->frames[0].t_ns, 0);
    EXPECT_EQ(c->frames[1].t_ns, 50);
    EXPECT_EQ(c->frames[1].picture, picture(7));
    EXPECT_EQ(c->frames[1].scene, 2);
    EXPECT_EQ(c->samples, (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(c->sound_until, (std::vector<int64_t>{100, 150}));
  }
}

TEST(FanOutSink, RefusesAFeedThatBreaksTheRules) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing and get the fan-out as their argument.
    void (*feed)(FanOutSink&);
  } cases[] = {
      {"a first frame after 0", [](FanOutSink& f) { f.frame(5, picture(1), 1); }},
      {"two frames at one time",
       [](FanOutSink& f) {
         f.frame(0, picture(0), 1);
         f.frame(0, picture(1), 1);
       }},
      {"a frame before the last one",
       [](FanOutSink& f) {
         f.frame(0, picture(0), 1);
         f.frame(10, picture(1), 1);
         // 9 is later than the first frame but earlier than the one at 10, so the time must be
         // held against the latest frame.
         f.frame(9, picture(2), 1);
       }},
      {"sound going back",
       [](FanOutSink& f) {
         f.sound({1}, 100);
         f.sound({2}, 99);
       }},
  };
  for (const Case& c : cases) {
    // Fresh for each case, as the rules depend on the times of earlier calls.
    Collected sink;
    FanOutSink fan;
    fan.add(sink);
    EXPECT_THROW(c.feed(fan), std::logic_error) << c.what;
  }
}

TEST(FanOutSink, AsTakenAllowsALateStartAndOneTimeTwiceButNotGoingBack) {
  Collected sink;
  FanOutSink fan(FanOutSink::Times::as_taken);
  fan.add(sink);
  fan.frame(14'285'714, picture(1), 1);
  fan.frame(14'285'714, picture(2), 1);
  fan.frame(30'952'380, picture(3), 2);
  ASSERT_EQ(sink.frames.size(), 3u);
  EXPECT_EQ(sink.frames[1].t_ns, 14'285'714);
  EXPECT_EQ(sink.frames[1].picture, picture(2));
  EXPECT_THROW(fan.frame(30'952'379, picture(4), 2), std::logic_error);
}

TEST(FanOutSink, HandsEachSinkOnlyWhatItTakesAndEveryoneTheScenesEnd) {
  Collected both, pictures_only, sound_only;
  pictures_only.sound_wanted = false;
  sound_only.frames_wanted = false;
  FanOutSink fan;
  EXPECT_FALSE(fan.takes_frames());
  EXPECT_FALSE(fan.takes_sound());
  fan.add(sound_only);
  EXPECT_FALSE(fan.takes_frames());
  EXPECT_TRUE(fan.takes_sound());
  fan.add(pictures_only);
  fan.add(both);
  EXPECT_TRUE(fan.takes_frames());
  fan.frame(0, picture(1), 1);
  fan.sound({9, 8}, 40);
  VirtualClock clock;
  Display display(clock);
  fan.scene_ends(1, display);
  EXPECT_EQ(both.frames.size(), 1u);
  EXPECT_EQ(both.samples, (std::vector<int16_t>{9, 8}));
  EXPECT_EQ(pictures_only.frames.size(), 1u);
  EXPECT_TRUE(pictures_only.samples.empty());
  EXPECT_TRUE(sound_only.frames.empty());
  EXPECT_EQ(sound_only.samples, (std::vector<int16_t>{9, 8}));
  for (const Collected* c : {&both, &pictures_only, &sound_only}) EXPECT_EQ(c->scenes_ended, (std::vector<int>{1}));
}

// The frames as taken, each with its own time in the picture, and what the
// timeline hands on: the first frame at 0, never two at one time.
TEST(TimelineSink, StartsTheShowAtZeroAndNeverRepeatsATime) {
  auto taken = [](int64_t t, uint8_t colour) {
    Picture p = picture(colour);
    p.t_ns = t;
    return p;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, uint8_t>> in;   // time, colour
    std::vector<std::pair<int64_t, uint8_t>> out;  // time, colour
  } cases[] = {
      {"a first empty page later than 0 stands at 0", {{14'285'714, 0}, {30'952'380, 7}}, {{0, 0}, {30'952'380, 7}}},
      {"a first picture that shows something gets the empty page before it",
       {{14'285'714, 7}, {20'000'000, 1}},
       {{0, 0}, {14'285'714, 7}, {20'000'000, 1}}},
      {"frames at one time a nanosecond apart",
       {{0, 0}, {500, 1}, {500, 2}, {500, 3}, {502, 4}, {502, 5}},
       {{0, 0}, {500, 1}, {501, 2}, {502, 3}, {503, 4}, {504, 5}}},
  };
  for (const Case& c : cases) {
    Collected sink;
    FanOutSink checked;  // refuses what breaks the rules
    checked.add(sink);
    TimelineSink timeline(checked);
    for (const auto& [t, colour] : c.in) timeline.frame(t, taken(t, colour), 3);
    ASSERT_EQ(sink.frames.size(), c.out.size()) << c.what;
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(sink.frames[i].t_ns, c.out[i].first) << c.what << ", frame " << i;
      EXPECT_EQ(sink.frames[i].picture.t_ns, c.out[i].first) << c.what << ", frame " << i;
      EXPECT_EQ(sink.frames[i].picture.pixels, std::vector<uint8_t>(8, c.out[i].second)) << c.what << ", frame " << i;
      EXPECT_EQ(sink.frames[i].scene, 3) << c.what;
    }
  }
  // Sound passes as it comes.
  Collected sink;
  TimelineSink timeline(sink);
  timeline.sound({1, 2}, 77);
  EXPECT_EQ(sink.samples, (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(sink.sound_until, (std::vector<int64_t>{77}));
}

// A whole show, unpaged in the text mode, into two sinks beside show.wav.
TEST(RecorderSinks, AWholeShowKeepsTheRules) {
  support::TempDir dir("whisker-sinks");
  Collected a, b;
  Recorder::Options o;
  o.time = TimeOfDay{12, 34, 56, 78};
  o.keys = *parse_key_script(" 0\\rn\\r");
  o.out_dir = dir.str();
  o.commands = CommandPlace::in_process;
  o.sinks = {&a, &b};
  Recorder host(o);
  host.set_command_directory(WHISKER_SOURCE_DIR "/pack");
  Services s(host);
  const ShowEnd end = play_show(s);
  ASSERT_FALSE(end.stopped) << end.reason;
  ASSERT_EQ(end.status, 0);
  std::string error;
  ASSERT_TRUE(host.finish(s.clock().now(), &error)) << error;

  ASSERT_GT(a.frames.size(), 100u);
  EXPECT_EQ(a.frames.front().t_ns, 0);
  for (size_t i = 1; i < a.frames.size(); ++i) {
    ASSERT_GT(a.frames[i].t_ns, a.frames[i - 1].t_ns) << i;
    ASSERT_FALSE(a.frames[i].picture.shows_same(a.frames[i - 1].picture)) << i;
    ASSERT_EQ(a.frames[i].picture.t_ns, a.frames[i].t_ns) << i;
  }
  for (size_t i = 1; i < a.sound_until.size(); ++i) ASSERT_GE(a.sound_until[i], a.sound_until[i - 1]) << i;
  EXPECT_EQ(a.sound_until.back(), s.clock().now());

  // The sound in order and without a gap is the sound of show.wav.
  const std::string wav = support::read_file(dir / "show.wav");
  ASSERT_EQ(wav.size(), 44 + a.samples.size() * 2);
  EXPECT_EQ(std::memcmp(wav.data() + 44, a.samples.data(), a.samples.size() * 2), 0);

  ASSERT_EQ(b.frames.size(), a.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    ASSERT_EQ(b.frames[i].t_ns, a.frames[i].t_ns) << i;
    ASSERT_EQ(b.frames[i].picture, a.frames[i].picture) << i;
  }
  EXPECT_EQ(b.samples, a.samples);
}

// A stretch cut on its exact moments: a frame standing exactly at the start
// is the stretch's first picture (not the one before it), one exactly at
// the end is left out; the sound runs from the first sample at or after the
// start to the last before the end, to the sample. The cases around each
// moment by a nanosecond, and one sample's length.
TEST(RangeSink, CutsOnTheExactMoments) {
  constexpr int64_t second = 1'000'000'000;
  struct Case {
    const char* name;
    int64_t start, end;
    std::vector<std::pair<int64_t, int>> frames;  // time in the stretch, scene (the picture's colour)
    int64_t first_sample, samples;
  };
  const Case cases[] = {
      {"on a frame and a sample", second, 2 * second, {{0, 3}, {second / 2, 4}}, 48000, 48000},
      {"a nanosecond after them", second + 1, 2 * second, {{0, 3}, {second / 2 - 1, 4}}, 48001, 47999},
      {"a nanosecond before them", second - 1, 2 * second, {{0, 2}, {1, 3}, {second / 2 + 1, 4}}, 48000, 48000},
      {"ending a nanosecond after a frame", second, 3 * second / 2 + 1, {{0, 3}, {second / 2, 4}}, 48000, 24001},
      {"ending on a frame", second, 3 * second / 2, {{0, 3}}, 48000, 24000},
      {"from the very start", 0, second / 2, {{0, 1}}, 0, 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected out;
    RangeSink range(out, c.start, c.end);
    // The show: a frame at 0, 0.5, 1, 1.5 and 2 s, in scenes 1 to 5, and
    // three seconds of sound whose samples count up from 0.
    for (int k = 0; k < 5; ++k)
      range.frame(k * second / 2, picture(static_cast<uint8_t>(k + 1)), k + 1);
    for (int chunk = 0; chunk < 30; ++chunk) {
      std::vector<int16_t> samples(4800);
      for (int i = 0; i < 4800; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>((chunk * 4800 + i) % 30000);
      range.sound(samples, (chunk + 1) * second / 10);
    }
    range.finish(3 * second);
    ASSERT_EQ(out.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(out.frames[i].t_ns, c.frames[i].first) << "frame " << i;
      EXPECT_EQ(out.frames[i].scene, c.frames[i].second) << "frame " << i;
      EXPECT_EQ(out.frames[i].picture.pixels.front(), c.frames[i].second) << "frame " << i;
    }
    ASSERT_EQ(static_cast<int64_t>(out.samples.size()), c.samples);
    EXPECT_EQ(out.samples.front(), c.first_sample % 30000);
    EXPECT_EQ(out.samples.back(), (c.first_sample + c.samples - 1) % 30000);
  }
}

}  // namespace
}  // namespace whisker
