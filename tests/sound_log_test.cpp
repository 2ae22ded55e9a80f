// The page's record of the sound: any stretch reads back as it was made,
// silence is kept as a count, and what was not kept is refused.
#include "host/common/sound_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace whisker {
namespace {

std::vector<int16_t> read(const SoundLog& log, int64_t from, int64_t count) {
  std::vector<int16_t> out(static_cast<size_t>(count), 12345);
  EXPECT_TRUE(log.read(from, count, out.data())) << from << "+" << count;
  return out;
}

TEST(SoundLog, ReadsBackAnyStretchInOddSizedPieces) {
  // Sound, a long silence, sound again, appended in pieces of many sizes.
  std::vector<int16_t> all;
  for (int i = 0; i < 7000; ++i) all.push_back(static_cast<int16_t>((i * 37) % 2000 - 1000));
  all.resize(all.size() + 30000, 0);
  for (int i = 0; i < 5000; ++i) all.push_back(static_cast<int16_t>(i % 3 ? 7 : -7));
  SoundLog log;
  size_t at = 0;
  for (size_t piece = 1; at < all.size(); piece = piece * 3 % 5001 + 1) {
    const size_t n = std::min(piece, all.size() - at);
    log.append(all.data() + at, n);
    at += n;
  }
  ASSERT_EQ(log.size(), static_cast<int64_t>(all.size()));
  for (int64_t from : {0, 1, 4799, 4800, 6999, 20000, 36999, 41000}) {
    for (int64_t count : {0, 1, 2, 4801, 9000}) {
      if (from + count > log.size()) continue;
      const std::vector<int16_t> got = read(log, from, count);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + from)) << from << "+" << count;
    }
  }
  EXPECT_EQ(read(log, 0, log.size()), all);
}

TEST(SoundLog, RefusesWhatIsNotThere) {
  SoundLog log;
  std::vector<int16_t> some(100, 5), out(200);
  log.append(some.data(), some.size());
  EXPECT_FALSE(log.read(50, 51, out.data()));
  EXPECT_FALSE(log.read(-1, 2, out.data()));
  EXPECT_FALSE(log.read(0, -1, out.data()));
  EXPECT_TRUE(log.read(100, 0, out.data()));
  log.clear();
  EXPECT_EQ(log.size(), 0);
  EXPECT_FALSE(log.read(0, 1, out.data()));
}

TEST(SoundLog, PastItsRoomNothingMoreIsKept) {
  // Sound in every block until the log is full: the blocks it kept read
  // back, the first one it had to drop (and all after, even silence) not.
  SoundLog log;
  std::vector<int16_t> block(static_cast<size_t>(SoundLog::block_samples), 1);
  for (size_t i = 0; i < SoundLog::max_sound_blocks + 2; ++i) log.append(block.data(), block.size());
  std::vector<int16_t> silence(static_cast<size_t>(SoundLog::block_samples), 0);
  log.append(silence.data(), silence.size());
  const int64_t kept = static_cast<int64_t>(SoundLog::max_sound_blocks) * SoundLog::block_samples;
  std::vector<int16_t> out(2);
  EXPECT_TRUE(log.read(kept - 2, 2, out.data()));
  EXPECT_EQ(out, (std::vector<int16_t>{1, 1}));
  EXPECT_FALSE(log.read(kept - 1, 2, out.data()));
  EXPECT_FALSE(log.read(log.size() - 1, 1, out.data()));
}

}  // namespace
}  // namespace whisker
