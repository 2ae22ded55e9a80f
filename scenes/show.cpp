#include "scenes/show.h"

namespace whisker {

void run_show(Services& s) {
  try {
    s.begin_scene(1);
    show_title_marquee(s);
    s.begin_scene(2);
    play_fanfare(s);
    s.begin_scene(3);
    show_ring_burst(s);
    s.begin_scene(4);
    show_typed_credit(s);
    s.begin_scene(5);
    show_art_menu(s);
    s.begin_scene(6);
    show_wireframe(s);
    // The wireframe hands over in the middle of its 300th frame.
    s.begin_scene(7);
    closing_credits(s);
  } catch (const RunTimeError& e) {
    // Before the trap is set a refused call ends the show with the report.
    s.report_error(e);
  }
}

}  // namespace whisker
