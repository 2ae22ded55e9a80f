/*
 * Plays the title as a fixed table of frames, all in one randomly drawn colour. The scene sets its
 * mode, seeds the random generator, picks the colour, and then clears, places, prints and pauses
 * once per table entry. The seeding matters beyond this scene: show_ring_burst, which run_show
 * starts later, draws its base colour without seeding.
 */
#include <string_view>

#include "scenes/show.h"

namespace whisker {

namespace {

struct MarqueeFrame {
  // Falls by one per frame from 80 to 1, then stays at 1, where the text is cut at its front
  // instead: "hisker #20", then "isker #20".
  int column;
  // While the title grows in, its end stays at the edge: "Whis" at column 77 fills 77 to 80.
  std::string_view text;
};

// Every frame of the title, in order, on row 14. Frames 1 to 9 grow in from
// the right edge; the blanks of frames 8 and 24 leave no mark.
constexpr MarqueeFrame marquee_frames[92] = {
    {80, "W"},
    {79, "Wh"},
    {78, "Whi"},
    {77, "Whis"},
    {76, "Whisk"},
    {75, "Whiske"},
    {74, "Whisker"},
    {73, "Whisker "},
    {72, "Whisker #"},
    {71, "Whisker #20"},
    {70, "Whisker #20"},
    {69, "Whisker #20"},
    {68, "Whisker #20"},
    {67, "Whisker #20"},
    {66, "Whisker #20"},
    {65, "Whisker #20"},
    {64, "Whisker #20"},
    {63, "Whisker #20"},
    {62, "Whisker #20"},
    {61, "Whisker #20"},
    {60, "Whisker #20"},
    {59, "Whisker #20"},
    {58, "Whisker #20"},
    {57, "Whisker #20 "},
    {56, "Whisker #20"},
    {55, "Whisker #20"},
    {54, "Whisker #20"},
    {53, "Whisker #20"},
    {52, "Whisker #20"},
    {51, "Whisker #20"},
    {50, "Whisker #20"},
    {49, "Whisker #20"},
    {48, "Whisker #20"},
    {47, "Whisker #20"},
    {46, "Whisker #20"},
    {45, "Whisker #20"},
    {44, "Whisker #20"},
    {43, "Whisker #20"},
    {42, "Whisker #20"},
    {41, "Whisker #20"},
    {40, "Whisker #20"},
    {39, "Whisker #20"},
    {38, "Whisker #20"},
    {37, "Whisker #20"},
    {36, "Whisker #20"},
    {35, "Whisker #20"},
    {34, "Whisker #20"},
    {33, "Whisker #20"},
    {32, "Whisker #20"},
    {31, "Whisker #20"},
    {30, "Whisker #20"},
    {29, "Whisker #20"},
    {28, "Whisker #20"},
    {27, "Whisker #20"},
    {26, "Whisker #20"},
    {25, "Whisker #20"},
    {24, "Whisker #20"},
    {23, "Whisker #20"},
    {22, "Whisker #20"},
    {21, "Whisker #20"},
    {20, "Whisker #20"},
    {19, "Whisker #20"},
    {18, "Whisker #20"},
    {17, "Whisker #20"},
    {16, "Whisker #20"},
    {15, "Whisker #20"},
    {14, "Whisker #20"},
    {13, "Whisker #20"},
    {12, "Whisker #20"},
    {11, "Whisker #20"},
    {10, "Whisker #20"},
    {9, "Whisker #20"},
    {8, "Whisker #20"},
    {7, "Whisker #20"},
    {6, "Whisker #20"},
    {5, "Whisker #20"},
    {4, "Whisker #20"},
    {3, "Whisker #20"},
    {2, "Whisker #20"},
    {1, "Whisker #20"},
    {1, "Whisker #20"},
    {1, "Whisker #20"},
    {1, "hisker #20"},
    {1, "isker #20"},
    {1, "sker #20"},
    {1, "ker #2-"},
    {1, "w Demo"},
    {1, " Demo"},
    {1, "Demo"},
    {1, "emo"},
    {1, "mo"},
    {1, "o"}};

}  // namespace

void show_title_marquee(Services& s) {
  s.set_mode(12);
  s.seed_random(s.time_of_day());
  float title_colour = 0;
  // Repeats until the colour is not 0. A draw of 0.05 gives 0.75, which floors to 0 and is drawn
  // again; 0.5 gives 7.5 and so colour 7.
  do {
    // The product is formed in double, as every intermediate result is.
    title_colour = static_cast<float>(floor_of(static_cast<double>(s.next_random()) * 15));
  } while (title_colour == 0);
  s.set_colour(to_whole(title_colour));
  for (const MarqueeFrame& frame : marquee_frames) {
    // Wipes the previous frame, so the texts need no blanks to erase their trail. The final "o"
    // stays up until play_fanfare clears the screen.
    s.clear_screen();
    s.move_cursor(14, frame.column);
    s.print_text(frame.text, true);
    s.short_pause();
  }
}

}  // namespace whisker
