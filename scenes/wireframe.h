#pragma once
// The wireframe square: its model, the trigonometry tables and the turn.
// Kept apart from the scene's script so the geometry can be checked alone.
#include <array>
#include <cstdint>

#include "services/services.h"

namespace whisker {

struct Vertex {
  int16_t screen_x = 0, screen_y = 0;
  int16_t model_x = 0, model_y = 0, model_z = 0;
  int16_t work_x = 0, work_y = 0, work_z = 0;
};

// One unit in the last place above the single nearest pi/180; the tables
// are built from this value, which is why cos 90 and sin 180 are not 0.
float radians_per_degree();

struct Wireframe {
  std::array<Vertex, 4> vertex_table{};
  std::array<float, 361> cos_table{};  // entry 360 stays 0
  std::array<float, 361> sin_table{};
  float figure_x = 0, figure_y = 0, bounce_direction = 0;
  float angle = 0;

  // The tables, the square and the starting state (no service calls).
  void build();
  void rotate_vertices();
  void copy_to_screen();
};

// The scene's set-up: the clearing and mode steps, the trap, the model, mode 7.
void setup_wireframe(Services& s, Wireframe& w);
// One frame. The call in which figure_x passes 300 stops there and returns
// false: the closing credits begin in the middle of that frame.
[[nodiscard]] bool draw_frame(Services& s, Wireframe& w);

}  // namespace whisker
