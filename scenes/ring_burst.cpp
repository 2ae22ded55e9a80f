#include "scenes/show.h"

namespace whisker {

// Concentric rings grow from (320, 200) out to radius 280; each step draws
// three circles ten pixels apart, so the last colour drawn on a radius wins
// and the rim shows two outer bands.
void show_ring_burst(Services& s) {
  s.set_mode(12);
  const float ring_base_colour = static_cast<float>(floor_of(static_cast<double>(s.next_random()) * 6) + 1);
  for (float ring_step = 0; ring_step <= 250; ring_step += 1) {
    s.draw_circle(320, 200, ring_step + 10, to_whole(ring_base_colour + 2));
    s.draw_circle(320, 200, ring_step + 20, to_whole(ring_base_colour + 3));
    s.draw_circle(320, 200, ring_step + 30, to_whole(ring_base_colour + 4));
  }
}

}  // namespace whisker
