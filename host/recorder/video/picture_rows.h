#pragma once
// The frame's picture into an encoder's frame, a band of rows at a time
// (see band_workers.h): scaled sharply and converted in one pass, each
// scaled row kept only as long as its conversion takes (in a band's own
// lines), never as a whole picture. Planar RGB for the lossless VP9,
// BT.709 4:2:0 for the shared formats.
extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <vector>

#include "host/common/sharp_scaler.h"

namespace whisker {

// A band's working rows: two scaled rows of the frame's width (the bars
// black), a row all bars, and the scaler's scratch.
struct BandLines {
  std::vector<uint32_t> line[2];
  std::vector<uint32_t> bars;
  std::vector<uint32_t> blend;
};

// Rows rows.first .. rows.end - 1 of f (both even) from src, the source
// picture of `scaler` (0xAARRGGBB, src_pitch bytes a row): the bars black,
// the picture scaled. BT.709, studio range, each chroma sample its 2x2
// block's mean: what players assume for HD and what the file says it is.
void scale_to_yuv420(const SharpScaler& scaler, const uint32_t* src, int src_pitch, RowSpan rows, AVFrame* f,
                     BandLines& lines);

// The same as planar RGB in the order ffmpeg keeps it: G, B, R.
void scale_to_gbr(const SharpScaler& scaler, const uint32_t* src, int src_pitch, RowSpan rows, AVFrame* f,
                  BandLines& lines);

}  // namespace whisker
