#include "scenes/show.h"

#include "services/errors.h"

namespace whisker {

void run_show(Services& s) {
  try {
    s.begin_scene(1);
    show_title_marquee(s);
    s.begin_scene(3);
    show_ring_burst(s);
  } catch (const RunTimeError& e) {
    s.report_error(e);
  }
  s.end_program();
}

}  // namespace whisker
