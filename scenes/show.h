#pragma once
// The show: run_show and one operation per scene, each a straight script of
// service calls. A scene includes this header alone: the services, the
// numeric rules and the wireframe's model are all here.
#include <string>

#include "scenes/wireframe.h"
#include "services/bits.h"
#include "services/errors.h"
#include "services/numeric.h"
#include "services/services.h"

namespace whisker {

// Begins the seven scenes in their fixed order; ends the program
// (ProgramEnded) or is stopped by the host (ShowStopped).
[[noreturn]] void run_show(Services& s);

// How a show came to its end.
struct ShowEnd {
  int status = exit_status::ended;  // the exit status it ends with
  bool stopped = false;             // the host stopped it (ShowStopped) before the program ended
  std::string reason;               // why, when the host said (empty: the window was closed)
};

// The whole show, run_show to its end or to the host's stop: what every
// host and test that plays the show calls.
ShowEnd play_show(Services& s);

void show_title_marquee(Services& s);
void play_fanfare(Services& s);
void show_ring_burst(Services& s);
void show_typed_credit(Services& s);
void show_art_menu(Services& s);
// Returns at the hand-over to the closing credits.
void show_wireframe(Services& s);
[[noreturn]] void closing_credits(Services& s);

}  // namespace whisker
