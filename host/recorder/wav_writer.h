#pragma once
// The recorder's sound file: 16-bit PCM mono WAV, written byte by byte in
// little-endian order so the file is the same on any machine. Sound past
// what a WAV file's 32-bit sizes can hold (4 GiB, about 12 hours) is written
// as RF64, the 64-bit form of the same file that sox and ffmpeg read.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace whisker {

struct WavData {
  int sample_rate = 0;
  int channels = 0;
  int bits_per_sample = 0;
  std::vector<int16_t> samples;
};

void write_wav(std::ostream& out, const std::vector<int16_t>& samples, int sample_rate = 48000);
// Throws std::runtime_error when the file cannot be written.
void write_wav(const std::string& path, const std::vector<int16_t>& samples, int sample_rate = 48000);

// The largest RIFF size (the file's length less 8) of a plain WAV file.
constexpr uint64_t wav_riff_limit = 0xFFFFFFFF;

// The same file written piece by piece, for sound too long to hold: the
// header for `sample_count` samples, then the samples in any number of parts.
// The header is RF64's when the plain file's RIFF size would pass
// `riff_limit` (smaller only in tests, to see RF64 without writing 4 GiB).
std::string wav_header(uint64_t sample_count, int sample_rate = 48000, uint64_t riff_limit = wav_riff_limit);
void append_wav_samples(std::string& out, const std::vector<int16_t>& samples);
void write_wav_header(std::ostream& out, uint64_t sample_count, int sample_rate = 48000);
void write_wav_samples(std::ostream& out, const std::vector<int16_t>& samples);

// Reads a 16-bit PCM WAV or RF64 file back; throws std::runtime_error on anything else.
WavData read_wav(std::istream& in);
WavData read_wav(const std::string& path);

}  // namespace whisker
