#include <string>

#include "scenes/show.h"

namespace whisker {

// The motif is two texts joined with no blank between them, so the flat
// sign that ends the first stands right before the P24 of the second.
void play_fanfare(Services& s) {
  const std::string fanfare_a = "T180 o2 P2 P8 L8 GGG L2 E-";
  const std::string fanfare_b = "P24 P8 L8 FFF L2 D";
  s.clear_screen();
  s.play_music(fanfare_a + fanfare_b);
}

}  // namespace whisker
