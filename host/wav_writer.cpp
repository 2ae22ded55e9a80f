/*
 * Writes and reads 16-bit PCM WAV data, handling each number byte by byte, low byte first, so the
 * machine's own byte order does not matter. Writing puts out a fixed 44-byte header and then the
 * samples. Reading walks the chunks in file order and returns at the data chunk, which has to come
 * after the format chunk. Malformed or truncated input is thrown as std::runtime_error.
 */
#include "host/wav_writer.h"

#include <array>
#include <fstream>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace whisker {

namespace {

constexpr int channels = 1;
constexpr int bits_per_sample = 16;
constexpr int bytes_per_sample = bits_per_sample / 8;
constexpr uint32_t fmt_chunk_size = 16;
constexpr uint16_t pcm_format = 1;

void put_u16(std::ostream& out, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  out.write(b, 2);
}

void put_u32(std::ostream& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
  out.write(b, 4);
}

std::array<unsigned char, 4> get_bytes4(std::istream& in) {
  std::array<unsigned char, 4> b{};
  in.read(reinterpret_cast<char*>(b.data()), 4);
  if (!in) throw std::runtime_error("WAV file ends early");
  return b;
}

uint32_t get_u32(std::istream& in) {
  const auto b = get_bytes4(in);
  // The top byte is widened first: promoted to int, a value of 128 or more would shift into the
  // sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t get_u16(std::istream& in) {
  unsigned char b[2] = {};
  in.read(reinterpret_cast<char*>(b), 2);
  if (!in) throw std::runtime_error("WAV file ends early");
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

bool tag_is(const std::array<unsigned char, 4>& b, const char* tag) {
  for (int i = 0; i < 4; ++i)
    if (b[static_cast<size_t>(i)] != static_cast<unsigned char>(tag[i])) return false;
  return true;
}

}  // namespace

// The sizes go out ahead of the samples and are not patched later, so sample_count has to equal
// the number of samples the caller then writes.
void write_wav_header(std::ostream& out, uint64_t sample_count, int sample_rate) {
  const uint64_t data_bytes = sample_count * bytes_per_sample;
  // The RIFF size below is 36 header bytes plus the data and has to fit 32 bits; 1000 samples give
  // 2000 and 2036.
  if (data_bytes > 0xffffffffULL - 36) throw std::runtime_error("too much sound for one WAV file");
  out.write("RIFF", 4);
  put_u32(out, static_cast<uint32_t>(36 + data_bytes));
  out.write("WAVE", 4);
  out.write("fmt ", 4);
  put_u32(out, fmt_chunk_size);
  put_u16(out, pcm_format);
  put_u16(out, channels);
  put_u32(out, static_cast<uint32_t>(sample_rate));
  put_u32(out, static_cast<uint32_t>(sample_rate * channels * bytes_per_sample));
  put_u16(out, channels * bytes_per_sample);
  put_u16(out, bits_per_sample);
  out.write("data", 4);
  put_u32(out, static_cast<uint32_t>(data_bytes));
}

void write_wav_samples(std::ostream& out, const std::vector<int16_t>& samples) {
  std::vector<char> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going through unsigned keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE, FF.
    const auto u = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<char>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(u >> 8);
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_wav(std::ostream& out, const std::vector<int16_t>& samples, int sample_rate) {
  write_wav_header(out, samples.size(), sample_rate);
  write_wav_samples(out, samples);
}

void write_wav(const std::string& path, const std::vector<int16_t>& samples, int sample_rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  write_wav(out, samples, sample_rate);
  // Buffered bytes may fail only when flushed, and the destructor would not report that, so flush
  // before the last check.
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path);
}

WavData read_wav(std::istream& in) {
  if (!tag_is(get_bytes4(in), "RIFF")) throw std::runtime_error("not a RIFF file");
  get_u32(in);
  if (!tag_is(get_bytes4(in), "WAVE")) throw std::runtime_error("not a WAVE file");
  WavData wav;
  bool have_format = false;
  // A file without a data chunk leaves this loop by the throw in get_bytes4 when the input runs
  // out.
  while (true) {
    const auto tag = get_bytes4(in);
    const uint32_t size = get_u32(in);
    if (tag_is(tag, "fmt ")) {
      if (size < fmt_chunk_size) throw std::runtime_error("short WAV format chunk");
      if (get_u16(in) != pcm_format) throw std::runtime_error("WAV is not PCM");
      wav.channels = get_u16(in);
      wav.sample_rate = static_cast<int>(get_u32(in));
      get_u32(in);
      get_u16(in);
      wav.bits_per_sample = get_u16(in);
      // The fields above took 16 bytes. Skip any extension, plus the pad byte after an odd size:
      // 18 skips 2, and 17 also skips 2.
      in.ignore(size - fmt_chunk_size + (size & 1));
      have_format = true;
    } else if (tag_is(tag, "data")) {
      if (!have_format || wav.bits_per_sample != 16) throw std::runtime_error("WAV is not 16-bit PCM");
      // An odd last byte is dropped, and samples of several channels stay interleaved.
      wav.samples.resize(size / 2);
      for (auto& s : wav.samples) s = static_cast<int16_t>(get_u16(in));
      return wav;
    } else {
      in.ignore(size + (size & 1));
    }
  }
}

WavData read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return read_wav(in);
}

}  // namespace whisker
