#pragma once
// What each service call costs on the virtual clock: a mid-1990s PC with a
// 16-bit graphics card. Every figure of the show's pacing comes from here.
#include <cstdint>

namespace whisker::cost {

inline constexpr int64_t counting_step_ns = 10'000;
inline constexpr int64_t clear_graphics_per_pixel_ns = 55;
inline constexpr int64_t clear_text_per_cell_ns = 250;
inline constexpr int64_t copy_graphics_per_pixel_ns = 110;
inline constexpr int64_t copy_text_per_cell_ns = 500;
inline constexpr int64_t scroll_per_pixel_ns = 110;  // graphics; the text mode scrolls at copy_text_per_cell_ns
inline constexpr int64_t character_ns = 20'000;
inline constexpr int64_t character_per_pixel_ns = 55;
inline constexpr int64_t plot_point_ns = 3'000;
inline constexpr int64_t mode_switch_ns = 20'000'000;
inline constexpr int64_t small_call_ns = 2'000;  // page-only set_mode, set_colour, move_cursor
inline constexpr int64_t poll_key_ns = 20'000;

}  // namespace whisker::cost
