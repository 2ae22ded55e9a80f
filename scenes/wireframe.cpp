#include <cmath>
#include <string_view>

#include "scenes/show.h"

namespace whisker {

namespace {

constexpr std::string_view blanking_text =
    "                                                                       ";  // 71 blanks
static_assert(blanking_text.size() == 71);
constexpr std::string_view banner = "whisker y0!";

struct Edge {
  int from, to, colour;
};
constexpr Edge edges[4] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 0, 5}};

}  // namespace

float radians_per_degree() { return bit_cast<float>(0x3C8EFA36u); }

void Wireframe::build() {
  figure_x = 1;
  figure_y = 1;
  bounce_direction = 2;
  const double rpd = radians_per_degree();
  // The product of a whole number of degrees and the constant is exact in
  // double; sine and cosine are taken there and stored as singles.
  for (float d = 0; d <= 359; d += 1) {
    const auto i = static_cast<size_t>(round_half_even(d));
    cos_table[i] = static_cast<float>(std::cos(static_cast<double>(d) * rpd));
    sin_table[i] = static_cast<float>(std::sin(static_cast<double>(d) * rpd));
  }
  const int16_t model[4][3] = {{25, 25, 0}, {25, -25, 0}, {-25, -25, 0}, {-25, 25, 0}};
  for (size_t v = 0; v < 4; ++v) {
    vertex_table[v].model_x = model[v][0];
    vertex_table[v].model_y = model[v][1];
    vertex_table[v].model_z = model[v][2];
  }
  for (Vertex& v : vertex_table) {
    v.work_x = v.model_x;
    v.work_y = v.model_y;
    v.work_z = v.model_z;
  }
}

void Wireframe::rotate_vertices() {
  // Always from the model, so no rounding error builds up over the frames;
  // both passes read only the model.
  const auto a = static_cast<size_t>(round_half_even(angle));
  const double c = cos_table[a], s = sin_table[a];
  for (Vertex& v : vertex_table) v.work_y = to_int16(v.model_y * c + v.model_x * s);
  for (Vertex& v : vertex_table) v.work_x = to_int16(v.model_x * c - v.model_y * s);
}

void Wireframe::copy_to_screen() {
  for (Vertex& v : vertex_table) v.screen_x = v.work_x;
  for (Vertex& v : vertex_table) v.screen_y = v.work_y;
}

void setup_wireframe(Services& s, Wireframe& w) {
  s.clear_screen();
  s.set_mode(0);
  s.clear_screen();
  s.ignore_errors();
  w.build();
  s.set_mode(7, 0, 0, 0);
}

bool draw_frame(Services& s, Wireframe& w) {
  s.set_mode(7, 0, 2, 2);
  w.copy_to_screen();
  w.figure_x = w.figure_x + 1;
  if (w.figure_y <= 3) w.bounce_direction = 2;
  if (w.figure_y > 115) w.bounce_direction = 1;
  if (w.bounce_direction == 2) w.figure_y = w.figure_y + 3;
  if (w.bounce_direction == 1) w.figure_y = w.figure_y + (-3);
  if (w.figure_x > 300) return false;  // the closing credits take over

  const float banner_position = w.figure_x / 10;
  const int c = static_cast<int>(round_half_even(banner_position));
  // Rows and columns off the grid are refused and, under the trap, skipped:
  // the banner then lands wherever the cursor stands.
  s.move_cursor(5);
  s.print_text(blanking_text, true);
  s.move_cursor(5, c);
  s.print_text(banner, true);
  s.move_cursor(omitted, 4);
  s.print_text(blanking_text, true);
  s.move_cursor(c, 4);
  s.print_text(banner, true);

  for (const Edge& e : edges) {
    const Vertex& a = w.vertex_table[static_cast<size_t>(e.from)];
    const Vertex& b = w.vertex_table[static_cast<size_t>(e.to)];
    s.draw_line(a.screen_x + w.figure_x, a.screen_y + w.figure_y, b.screen_x + w.figure_x, b.screen_y + w.figure_y,
                e.colour);
  }
  s.set_mode(7, 0, 0, 0);
  s.copy_page(2, 0);
  s.copy_page(1, 2);
  return true;
}

void show_wireframe(Services& s) {
  Wireframe w;
  setup_wireframe(s, w);
  for (w.angle = 0; w.angle <= 359; w.angle += 1) {
    w.rotate_vertices();
    if (!draw_frame(s, w)) return;
  }
}

}  // namespace whisker
