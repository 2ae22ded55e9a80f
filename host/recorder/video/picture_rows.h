#pragma once
// The scaled 0xAARRGGBB picture into an encoder's frame, a band of rows at
// a time (see band_workers.h): planar RGB for the lossless VP9, BT.709
// 4:2:0 for the shared formats.
extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

namespace whisker {

// Rows first_row .. end_row - 1 of the 0xAARRGGBB picture as planar RGB in
// the order ffmpeg keeps it: G, B, R.
void rgb_rows_to_gbr(const uint32_t* rgb, int width, int first_row, int end_row, AVFrame* f);

// BT.709, studio range, in 16 fraction bits: what players assume for HD
// and what the file says it is. Rows first_row .. end_row - 1, both even.
void rgb_rows_to_yuv420(const uint32_t* rgb, int width, int first_row, int end_row, AVFrame* f);

}  // namespace whisker
