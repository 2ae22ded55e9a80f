/*
 * Turns 16-bit samples into the bytes of a WAV or RF64 file and parses such a file back into a
 * WavData. On the way out, the header is built in a string from the sample count alone, so the
 * count must be known before the first sample is written; the samples follow as plain bytes in any
 * number of calls. The write_wav overloads chain these two steps, and the one taking a path also
 * checks the stream. On the way in, read_wav walks the chunks until it meets the sound data, and
 * its small readers throw as soon as the input runs out.
 */
#include "host/recorder/wav_writer.h"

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

void put_u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

// Low byte first: 48000 is 0xBB80 and goes out as 80 BB 00 00.
void put_u32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_u64(std::string& out, uint64_t v) {
  put_u32(out, static_cast<uint32_t>(v));
  put_u32(out, static_cast<uint32_t>(v >> 32));
}

// RF64 says "look in ds64" with this in a 32-bit size.
constexpr uint32_t size_in_ds64 = 0xFFFFFFFF;
// Three 64-bit numbers (RIFF size, data size, sample count) and the 32-bit table length: 3 * 8 +
// 4.
constexpr uint32_t ds64_chunk_size = 28;

std::array<unsigned char, 4> get_bytes4(std::istream& in) {
  std::array<unsigned char, 4> b{};
  in.read(reinterpret_cast<char*>(b.data()), 4);
  if (!in) throw std::runtime_error("WAV file ends early");
  return b;
}

uint32_t get_u32(std::istream& in) {
  const auto b = get_bytes4(in);
  // The top byte is widened before its shift, since a value of 0x80 or more moved up 24 bits does
  // not fit a signed int.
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

std::string wav_header(uint64_t sample_count, int sample_rate, uint64_t riff_limit) {
  const uint64_t data_bytes = sample_count * bytes_per_sample;
  // 36 bytes count toward the RIFF size besides the samples: "WAVE" (4), the format chunk (8 + 16)
  // and the data chunk's tag and size (8). One second at 48000 Hz has 96000 data bytes and a RIFF
  // size of 96036. The subtraction is unsigned, so riff_limit must be at least 36.
  const bool rf64 = data_bytes > riff_limit - 36;
  // RF64 (EBU Tech 3306): the 32-bit sizes say "see ds64", which holds the
  // true ones; the rest is the plain file's.
  const uint64_t riff_size = (rf64 ? 36 + 8 + ds64_chunk_size : 36) + data_bytes;
  std::string h;
  h += rf64 ? "RF64" : "RIFF";
  put_u32(h, rf64 ? size_in_ds64 : static_cast<uint32_t>(riff_size));
  h += "WAVE";
  if (rf64) {
    h += "ds64";
    put_u32(h, ds64_chunk_size);
    put_u64(h, riff_size);
    put_u64(h, data_bytes);
    put_u64(h, sample_count / channels);
    put_u32(h, 0);  // no table of other chunks' sizes
  }
  h += "fmt ";
  put_u32(h, fmt_chunk_size);
  put_u16(h, pcm_format);
  put_u16(h, channels);
  put_u32(h, static_cast<uint32_t>(sample_rate));
  put_u32(h, static_cast<uint32_t>(sample_rate * channels * bytes_per_sample));
  put_u16(h, channels * bytes_per_sample);
  put_u16(h, bits_per_sample);
  h += "data";
  put_u32(h, rf64 ? size_in_ds64 : static_cast<uint32_t>(data_bytes));
  return h;
}

void append_wav_samples(std::string& out, const std::vector<int16_t>& samples) {
  const size_t at = out.size();
  out.resize(at + samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Taken as unsigned so that the shift below yields the plain high byte: -2 becomes 0xFFFE,
    // stored as FE FF.
    const auto u = static_cast<uint16_t>(samples[i]);
    out[at + 2 * i] = static_cast<char>(u & 0xFF);
    out[at + 2 * i + 1] = static_cast<char>(u >> 8);
  }
}

void write_wav_header(std::ostream& out, uint64_t sample_count, int sample_rate) {
  const std::string h = wav_header(sample_count, sample_rate);
  out.write(h.data(), static_cast<std::streamsize>(h.size()));
}

void write_wav_samples(std::ostream& out, const std::vector<int16_t>& samples) {
  std::string bytes;
  append_wav_samples(bytes, samples);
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
  // Pushes buffered bytes out now, so that a full disk shows in the check below; the destructor
  // would drop the error silently.
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path);
}

WavData read_wav(std::istream& in) {
  const auto form = get_bytes4(in);
  const bool rf64 = tag_is(form, "RF64");
  if (!rf64 && !tag_is(form, "RIFF")) throw std::runtime_error("not a RIFF file");
  get_u32(in);
  if (!tag_is(get_bytes4(in), "WAVE")) throw std::runtime_error("not a WAVE file");
  WavData wav;
  bool have_format = false;
  uint64_t ds64_data_bytes = 0;
  // Ends only by returning at the data chunk or by throwing; a file without one runs into the
  // readers' early-end error.
  while (true) {
    const auto tag = get_bytes4(in);
    const uint32_t size = get_u32(in);
    if (rf64 && tag_is(tag, "ds64")) {
      if (size < ds64_chunk_size) throw std::runtime_error("short RF64 size chunk");
      get_u32(in);
      get_u32(in);
      ds64_data_bytes = get_u32(in);
      ds64_data_bytes |= static_cast<uint64_t>(get_u32(in)) << 32;
      // 16 bytes of the chunk are read by now, so a 28-byte one has 12 left to skip. An odd-sized
      // chunk is followed by a padding byte, which its size does not count.
      in.ignore(size - 16 + (size & 1));
    } else if (tag_is(tag, "fmt ")) {
      if (size < fmt_chunk_size) throw std::runtime_error("short WAV format chunk");
      if (get_u16(in) != pcm_format) throw std::runtime_error("WAV is not PCM");
      wav.channels = get_u16(in);
      wav.sample_rate = static_cast<int>(get_u32(in));
      get_u32(in);
      get_u16(in);
      wav.bits_per_sample = get_u16(in);
      in.ignore(size - fmt_chunk_size + (size & 1));
      have_format = true;
    } else if (tag_is(tag, "data")) {
      // The format has to come before the data, as nothing is read past the samples.
      if (!have_format || wav.bits_per_sample != 16) throw std::runtime_error("WAV is not 16-bit PCM");
      const uint64_t bytes = rf64 && size == size_in_ds64 ? ds64_data_bytes : size;
      wav.samples.resize(static_cast<size_t>(bytes / 2));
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
