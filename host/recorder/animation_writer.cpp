#include "host/recorder/animation_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "host/files/output_file.h"
#include "services/display.h"

namespace whisker {

namespace {

bool ends_with(const std::string& s, const char* ext) {
  const std::string e = ext;
  if (s.size() <= e.size()) return false;
  for (size_t i = 0; i < e.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - e.size() + i])) != e[i]) return false;
  return true;
}

void put16le(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}

void put32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s & 0xFF));
}

// GIF's LZW for 16 colours (codes start at 5 bits), packed low bit first
// into sub-blocks of up to 255 bytes.
void gif_lzw(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out) {
  constexpr int min_size = 4, clear = 1 << min_size, end = clear + 1;
  static thread_local std::vector<std::array<uint16_t, 16>> next;  // 0: no entry
  next.assign(4096, std::array<uint16_t, 16>{});
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int nbits = 0;
  int size = min_size + 1, top = end;  // top: the last code given out
  auto emit = [&](int code) {
    bits |= static_cast<uint32_t>(code) << nbits;
    nbits += size;
    while (nbits >= 8) {
      bytes.push_back(static_cast<uint8_t>(bits & 0xFF));
      bits >>= 8;
      nbits -= 8;
    }
  };
  emit(clear);
  int run = pixels[0] & 15;
  for (size_t i = 1; i < count; ++i) {
    const int c = pixels[i] & 15;
    const uint16_t known = next[static_cast<size_t>(run)][static_cast<size_t>(c)];
    if (known) {
      run = known;
      continue;
    }
    emit(run);
    next[static_cast<size_t>(run)][static_cast<size_t>(c)] = static_cast<uint16_t>(++top);
    if (top >= (1 << size) && size < 12) ++size;
    if (top == 4095) {
      emit(clear);
      for (auto& n : next) n.fill(0);
      size = min_size + 1;
      top = end;
    }
    run = c;
  }
  emit(run);
  emit(end);
  if (nbits > 0) bytes.push_back(static_cast<uint8_t>(bits & 0xFF));
  out.push_back(min_size);
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

}  // namespace

// Frames into the file's bytes, kept in memory (a whole show is a few
// megabytes at most) so that APNG's frame count can go in its header.
struct AnimationWriter::Encoder {
  Kind kind;
  bool loop;
  int width, height;
  std::vector<uint8_t> out;
  uint32_t sequence = 0;  // APNG's chunk numbers
  size_t actl_at = 0;     // where APNG's frame count stands
  uint32_t frames = 0;
  std::vector<uint8_t> rows, packed;

  Encoder(Kind k, bool l, int w, int h) : kind(k), loop(l), width(w), height(h) {
    if (kind == Kind::gif) {
      const char head[] = "GIF89a";
      out.assign(head, head + 6);
      put16le(out, static_cast<unsigned>(w));
      put16le(out, static_cast<unsigned>(h));
      out.push_back(0xB3);  // a global table of 16 colours, 4 bits each
      out.push_back(0);
      out.push_back(0);
      for (uint32_t c : default_palette) {
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
      }
      if (loop) {
        const uint8_t app[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
        out.insert(out.end(), app, app + sizeof app);
      }
    } else {
      const uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      out.assign(sig, sig + 8);
      std::vector<uint8_t> ihdr;
      put32be(ihdr, static_cast<uint32_t>(w));
      put32be(ihdr, static_cast<uint32_t>(h));
      // 8-bit indexed: ffmpeg's reader places a part of a frame at an
      // offset wrongly at 4 bits; zlib takes the empty half nibbles away.
      ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
      chunk("IHDR", ihdr);
      std::vector<uint8_t> actl;
      put32be(actl, 0);  // the frames, counted at the end
      put32be(actl, loop ? 0 : 1);
      actl_at = out.size() + 8;
      chunk("acTL", actl);
      std::vector<uint8_t> plte;
      for (uint32_t c : default_palette) plte.insert(plte.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      chunk("PLTE", plte);
    }
  }

  void chunk(const char* type, const std::vector<uint8_t>& data) {
    put32be(out, static_cast<uint32_t>(data.size()));
    const size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + from, static_cast<uInt>(out.size() - from));
    put32be(out, static_cast<uint32_t>(crc));
  }

  // A w x h part of the picture at (x, y), standing `delay` units of
  // `units` a second; pixels row by row, one index each.
  void add(int x, int y, int w, int h, const uint8_t* pixels, int64_t delay, int units) {
    ++frames;
    if (kind == Kind::gif) {
      // Graphic control: leave the frame in place (the next draws over it).
      out.insert(out.end(), {0x21, 0xF9, 4, 0x04});
      put16le(out, static_cast<unsigned>(delay));
      out.insert(out.end(), {0, 0, 0x2C});
      put16le(out, static_cast<unsigned>(x));
      put16le(out, static_cast<unsigned>(y));
      put16le(out, static_cast<unsigned>(w));
      put16le(out, static_cast<unsigned>(h));
      out.push_back(0);
      gif_lzw(pixels, static_cast<size_t>(w) * h, out);
      return;
    }
    std::vector<uint8_t> fctl;
    put32be(fctl, sequence++);
    put32be(fctl, static_cast<uint32_t>(w));
    put32be(fctl, static_cast<uint32_t>(h));
    put32be(fctl, static_cast<uint32_t>(x));
    put32be(fctl, static_cast<uint32_t>(y));
    fctl.push_back(static_cast<uint8_t>(delay >> 8));
    fctl.push_back(static_cast<uint8_t>(delay));
    fctl.push_back(static_cast<uint8_t>(units >> 8));
    fctl.push_back(static_cast<uint8_t>(units));
    fctl.push_back(0);  // dispose: none
    fctl.push_back(0);  // blend: the frame's pixels replace what is there
    chunk("fcTL", fctl);
    // Rows of a byte a pixel behind a filter byte (none: indexed pictures
    // gain little from the others).
    const size_t stride = static_cast<size_t>(w);
    rows.assign((stride + 1) * static_cast<size_t>(h), 0);
    for (int r = 0; r < h; ++r)
      std::copy_n(pixels + static_cast<size_t>(r) * w, w, rows.data() + static_cast<size_t>(r) * (stride + 1) + 1);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    packed.resize(size);
    if (compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
      throw std::runtime_error("out of memory");
    packed.resize(size);
    if (frames == 1) {
      chunk("IDAT", packed);
    } else {
      std::vector<uint8_t> fdat;
      put32be(fdat, sequence++);
      fdat.insert(fdat.end(), packed.begin(), packed.end());
      chunk("fdAT", fdat);
    }
  }

  const std::vector<uint8_t>& end() {
    if (kind == Kind::gif) {
      out.push_back(0x3B);
      return out;
    }
    chunk("IEND", {});
    // The frame count, and the chunk's check again.
    for (int i = 0; i < 4; ++i) out[actl_at + static_cast<size_t>(i)] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    const uLong crc = crc32(0, out.data() + actl_at - 4, 4 + 8);
    for (int i = 0; i < 4; ++i)
      out[actl_at + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return out;
  }
};

bool AnimationWriter::kind_for(const std::string& path, Kind* kind) {
  Kind k;
  if (ends_with(path, ".gif"))
    k = Kind::gif;
  else if (ends_with(path, ".apng") || ends_with(path, ".png"))
    k = Kind::apng;
  else
    return false;
  if (kind) *kind = k;
  return true;
}

AnimationWriter::AnimationWriter(Options options) : options_(std::move(options)) {
  height_ = options_.height;
  width_ = 2 * static_cast<int>((2 * static_cast<int64_t>(height_) + 1) / 3);
  if (options_.kind == Kind::apng) {
    // Milliseconds: a delay can be any fraction, but ffmpeg reads them in
    // 1/100000 s, and 1/420 s fractions would drift there.
    units_ = 1000;
    min_units_ = 12;
  }
  encoder_ = std::make_unique<Encoder>(options_.kind, options_.loop, width_, height_);
}

AnimationWriter::~AnimationWriter() = default;

bool AnimationWriter::open(std::string* error) {
  if (file_.open(options_.path)) return true;
  if (error) *error = file_.error();
  return false;
}

void AnimationWriter::scale(const Picture& p, std::vector<uint8_t>& out) {
  // Whole source pixels only, each output pixel the one under its centre.
  out.resize(static_cast<size_t>(width_) * height_);
  std::vector<int> xs(static_cast<size_t>(width_));
  for (int x = 0; x < width_; ++x)
    xs[static_cast<size_t>(x)] = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * p.width / (2 * width_));
  for (int y = 0; y < height_; ++y) {
    const int sy = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * p.height / (2 * height_));
    const uint8_t* src = p.pixels.data() + static_cast<size_t>(sy) * p.width;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * width_;
    for (int x = 0; x < width_; ++x) dst[x] = src[xs[static_cast<size_t>(x)]] & 15;
  }
}

void AnimationWriter::frame(int64_t t_ns, const Picture& picture, int) {
  const int64_t at = (static_cast<__int128>(t_ns) * units_ + 500'000'000) / 1'000'000'000;
  if (have_pending_ && at - pending_start_ >= min_units_) write_pending(at);
  // A picture that would stand too short a time is given the place of the
  // next (its start stays).
  if (!have_pending_) pending_start_ = at;
  scale(picture, pending_);
  have_pending_ = true;
}

void AnimationWriter::write_pending(int64_t until) {
  const int64_t longest = 65535;  // both formats' delays are 16 bits
  int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
  if (canvas_.empty()) {
    x0 = y0 = 0;
    x1 = width_ - 1;
    y1 = height_ - 1;
  } else {
    for (int y = 0; y < height_; ++y) {
      const uint8_t* a = canvas_.data() + static_cast<size_t>(y) * width_;
      const uint8_t* b = pending_.data() + static_cast<size_t>(y) * width_;
      int first = 0, last = width_ - 1;
      while (first < width_ && a[first] == b[first]) ++first;
      if (first == width_) continue;
      while (a[last] == b[last]) --last;
      x0 = std::min(x0, first);
      x1 = std::max(x1, last);
      y0 = std::min(y0, y);
      y1 = y;
    }
    if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // nothing changed: one pixel, as it is
  }
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  std::vector<uint8_t> part(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    std::copy_n(pending_.data() + static_cast<size_t>(y0 + y) * width_ + x0, w, part.data() + static_cast<size_t>(y) * w);
  int64_t delay = until - pending_start_;
  encoder_->add(x0, y0, w, h, part.data(), std::min(delay, longest), units_);
  ++frames_;
  // A longer still: the same pixel again until it is over.
  for (delay -= std::min(delay, longest); delay > 0; delay -= std::min(delay, longest)) {
    const uint8_t same = pending_[0];
    encoder_->add(0, 0, 1, 1, &same, std::min(delay, longest), units_);
    ++frames_;
  }
  canvas_ = pending_;
  have_pending_ = false;
}

bool AnimationWriter::finish(int64_t end_ns, std::string* error) {
  try {
    if (!have_pending_ && frames_ == 0) frame(0, Picture{0, 640, 400, std::vector<uint8_t>(640 * 400, 0)}, 1);
    const int64_t hold_ns = static_cast<int64_t>(options_.hold * 1e9 + 0.5);
    int64_t end = (static_cast<__int128>(end_ns + hold_ns) * units_ + 500'000'000) / 1'000'000'000;
    if (have_pending_) write_pending(std::max(end, pending_start_ + 1));
    const std::vector<uint8_t>& bytes = encoder_->end();
    if ((!file_.is_open() && !file_.open(options_.path)) || !file_.write(bytes.data(), bytes.size()) ||
        !file_.commit()) {
      if (error) *error = file_.error();
      return false;
    }
  } catch (const std::exception& e) {
    if (error) *error = "cannot write " + options_.path + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace whisker
