#pragma once
// The show: run_show and one operation per scene, each a straight script of
// service calls. A scene includes this header alone: the services, the
// numeric rules and the wireframe's model are all here.
#include "scenes/wireframe.h"
#include "services/bits.h"
#include "services/errors.h"
#include "services/numeric.h"
#include "services/services.h"

namespace whisker {

// Begins the seven scenes in their fixed order; ends the program
// (ProgramEnded) or is stopped by the host (ShowStopped).
[[noreturn]] void run_show(Services& s);

void show_title_marquee(Services& s);
void play_fanfare(Services& s);
void show_ring_burst(Services& s);
void show_typed_credit(Services& s);
void show_art_menu(Services& s);
// Returns at the hand-over to the closing credits.
void show_wireframe(Services& s);
[[noreturn]] void closing_credits(Services& s);

}  // namespace whisker
