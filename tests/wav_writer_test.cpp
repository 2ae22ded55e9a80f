/*
 * Checks the WAV writer and reader against each other and against fixed byte offsets. Headers are
 * built in memory and picked apart by small little-endian helpers, so a mistake shared by writer
 * and reader would still show. Other tests send samples through a real file and back, feed the
 * reader broken input, and move the size limit to see where the header changes from 44 to 80
 * bytes.
 */
#include "host/recorder/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace whisker {
namespace {

// Going through unsigned char keeps bytes of 0x80 and above from sign-extending over the others,
// and the top byte is widened before its shift so that it can't overflow int. Nothing checks the
// range: callers assert the size first.
uint32_t u32_at(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
         (static_cast<unsigned char>(b[at + 2]) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

uint16_t u16_at(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

TEST(WavWriter, HeaderIsMonoSixteenBitPcmAt48kHz) {
  const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
  std::ostringstream out;
  write_wav(out, samples);
  const std::string b = out.str();
  ASSERT_EQ(b.size(), 44u + 2 * samples.size());
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  EXPECT_EQ(u32_at(b, 4), 36u + 2 * samples.size());
  EXPECT_EQ(b.substr(8, 4), "WAVE");
  EXPECT_EQ(b.substr(12, 4), "fmt ");
  EXPECT_EQ(u32_at(b, 16), 16u);
  EXPECT_EQ(u16_at(b, 20), 1);       // PCM
  EXPECT_EQ(u16_at(b, 22), 1);       // mono
  EXPECT_EQ(u32_at(b, 24), 48000u);  // samples per second
  EXPECT_EQ(u32_at(b, 28), 96000u);  // bytes per second
  EXPECT_EQ(u16_at(b, 32), 2);       // bytes per frame
  EXPECT_EQ(u16_at(b, 34), 16);      // bits per sample
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32_at(b, 40), 2u * samples.size());
  // Little-endian samples.
  EXPECT_EQ(static_cast<unsigned char>(b[44 + 10]), 0x34);
  EXPECT_EQ(static_cast<unsigned char>(b[44 + 11]), 0x12);
  // Sample 4 is -32768, or 0x8000, so its low byte 0x00 comes first.
  EXPECT_EQ(static_cast<unsigned char>(b[44 + 8]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(b[44 + 9]), 0x80);
}

TEST(WavWriter, FileReadsBackTheSameSamples) {
  std::vector<int16_t> samples;
  // 7919 is odd, so the 1000 values are all different, spread over the 16-bit range from -32768 at
  // i = 0.
  for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
  const auto path = (std::filesystem::temp_directory_path() / ("whisker_wav_test_" + std::to_string(::getpid()) + ".wav")).string();
  write_wav(path, samples);
  const WavData wav = read_wav(path);
  std::filesystem::remove(path);
  EXPECT_EQ(wav.sample_rate, 48000);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits_per_sample, 16);
  EXPECT_EQ(wav.samples, samples);
}

TEST(WavWriter, ReaderRefusesWhatIsNotAWav) {
  std::istringstream junk("RIFX\x10\0\0\0WAVE");
  EXPECT_THROW(read_wav(junk), std::runtime_error);
  std::ostringstream out;
  write_wav(out, {1, 2, 3});
  // Byte 30 falls inside the fmt body, which spans bytes 20 to 35.
  std::istringstream cut(out.str().substr(0, 30));
  EXPECT_THROW(read_wav(cut), std::runtime_error);
  EXPECT_THROW(read_wav(std::string("/nonexistent/dir/x.wav")), std::runtime_error);
}

}  // namespace
}  // namespace whisker

namespace whisker {
namespace {

uint64_t u64_at(const std::string& b, size_t at) { return u32_at(b, at) | static_cast<uint64_t>(u32_at(b, at + 4)) << 32; }

// Past the limit of a plain file's 32-bit sizes: RF64, the true sizes in
// ds64 and "see ds64" in the 32-bit fields. Tried at a small limit and at
// the real one, without writing 4 GiB.
TEST(WavWriter, PastThirtyTwoBitSizesTheHeaderIsRf64) {
  struct Case {
    uint64_t samples, limit;
    bool rf64;
  };
  // At the small limit of 236 this gives (236 - 36) / 2 = 100, hence the cases 100 and 101 on
  // either side.
  const uint64_t real_max = (wav_riff_limit - 36) / 2;  // the most samples a plain file holds
  for (const Case c : {Case{100, 236, false}, Case{101, 236, true}, Case{real_max, wav_riff_limit, false},
                       Case{real_max + 1, wav_riff_limit, true}, Case{6'000'000'000, wav_riff_limit, true}}) {
    const std::string h = wav_header(c.samples, 48000, c.limit);
    if (!c.rf64) {
      ASSERT_EQ(h.size(), 44u) << c.samples;
      EXPECT_EQ(h.substr(0, 4), "RIFF");
      EXPECT_EQ(u32_at(h, 4), 36 + 2 * c.samples);
      EXPECT_EQ(u32_at(h, 40), 2 * c.samples);
      continue;
    }
    ASSERT_EQ(h.size(), 80u) << c.samples;
    EXPECT_EQ(h.substr(0, 4), "RF64");
    EXPECT_EQ(u32_at(h, 4), 0xFFFFFFFFu);
    EXPECT_EQ(h.substr(8, 8), "WAVEds64");
    // A 28-byte body starting at 20 puts the fmt chunk at 48.
    EXPECT_EQ(u32_at(h, 16), 28u);
    EXPECT_EQ(u64_at(h, 20), 72 + 2 * c.samples);  // the file's length less 8
    EXPECT_EQ(u64_at(h, 28), 2 * c.samples);
    EXPECT_EQ(u64_at(h, 36), c.samples);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    EXPECT_EQ(h.substr(48, 8), std::string("fmt \x10\0\0\0", 8));
    EXPECT_EQ(h.substr(72, 4), "data");
    EXPECT_EQ(u32_at(h, 76), 0xFFFFFFFFu);
  }
  // And it reads back.
  std::string file = wav_header(3, 48000, 40);
  // Three samples make 36 + 6 = 42, over the limit of 40, so this tiny file carries the RF64
  // header.
  append_wav_samples(file, {7, -7, 300});
  std::istringstream in(file);
  EXPECT_EQ(read_wav(in).samples, (std::vector<int16_t>{7, -7, 300}));
}

}  // namespace
}  // namespace whisker
