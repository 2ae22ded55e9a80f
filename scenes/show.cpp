#include "scenes/show.h"

#include "scenes/scene_list.h"

namespace whisker {

namespace {

// The running order, as run_show plays it.
constexpr SceneInfo scene_list[] = {
    {1, "title-marquee", "Title marquee"},
    {2, "fanfare", "Fanfare"},
    {3, "ring-burst", "Ring burst"},
    {4, "typed-credit", "Typed credit and key prompt"},
    {5, "art-menu", "Message screen, menu and art"},
    {6, "wireframe", "Wireframe"},
    {7, "closing-credits", "Closing credits"},
};

}  // namespace

std::span<const SceneInfo> show_scenes() { return scene_list; }

void run_show(Services& s) {
  try {
    s.begin_scene(scene_list[0]);
    show_title_marquee(s);
    s.begin_scene(scene_list[1]);
    play_fanfare(s);
    s.begin_scene(scene_list[2]);
    show_ring_burst(s);
    s.begin_scene(scene_list[3]);
    show_typed_credit(s);
    s.begin_scene(scene_list[4]);
    show_art_menu(s);
    s.begin_scene(scene_list[5]);
    show_wireframe(s);
    // The wireframe hands over in the middle of its 300th frame.
    s.begin_scene(scene_list[6]);
    closing_credits(s);
  } catch (const RunTimeError& e) {
    // Before the trap is set a refused call ends the show with the report.
    s.report_error(e);
  }
}

ShowEnd play_show(Services& s) {
  try {
    run_show(s);
  } catch (const ProgramEnded& e) {
    return {e.status, false, {}};
  } catch (const ShowStopped& e) {
    return {e.status, true, e.reason};
  }
}

}  // namespace whisker
