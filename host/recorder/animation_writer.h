#pragma once
// The show as an animated picture for a post: GIF (.gif) or APNG (.apng,
// .png), a frame sink of the recorder. Both hold the show's 16 colours
// exactly, so every frame is the recorder's own, scaled to 4:3 by whole
// pixels (nearest neighbour: no colour between two). They have no sound.
//
// Frame times are kept on the format's own clock, GIF's 1/100 s and, for
// APNG, 1/1000 s: each frame starts at its own time rounded to that clock,
// so the rounding never adds up. Browsers stretch frames
// shorter than 20 ms (GIF) or 12 ms (APNG) to 100 ms, so a picture that
// would stand shorter than that is not shown: the next takes its place at
// its start.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/common/picture.h"
#include "host/files/output_file.h"
#include "host/recorder/frame_sink.h"

namespace whisker {

class AnimationWriter : public FrameSink {
 public:
  enum class Kind { gif, apng };
  struct Options {
    std::string path;
    Kind kind = Kind::gif;
    int height = 480;   // the picture's lines; 4:3 wide, even
    bool loop = false;  // play again and again (else once)
    double hold = 1.0;  // seconds the last picture stands
  };

  // GIF for .gif, APNG for .apng and .png; false for any other name.
  static bool kind_for(const std::string& path, Kind* kind);

  explicit AnimationWriter(Options options);
  ~AnimationWriter() override;
  // Opens PATH.part before the show, so a name that cannot be written is
  // said at once; false with the reason.
  bool open(std::string* error);

  void frame(int64_t t_ns, const Picture& picture, int scene) override;
  void sound(const std::vector<int16_t>&, int64_t) override {}

  // Writes the file (as PATH.part, renamed when whole) with the last
  // picture standing until end_ns + hold; false with the reason.
  bool finish(int64_t end_ns, std::string* error);

  int frames() const { return frames_; }

 private:
  struct Encoder;
  void write_pending(int64_t until);
  void scale(const Picture& p, std::vector<uint8_t>& out);

  Options options_;
  int width_ = 0, height_ = 0;
  int units_ = 100;        // the format's clock, units a second
  int64_t min_units_ = 2;  // the shortest frame a browser shows as it is
  std::unique_ptr<Encoder> encoder_;
  OutputFile file_;
  std::vector<uint8_t> canvas_;   // what the file shows so far (scaled)
  std::vector<uint8_t> pending_;  // the next frame, scaled
  int64_t pending_start_ = 0;
  bool have_pending_ = false;
  int frames_ = 0;
};

}  // namespace whisker
