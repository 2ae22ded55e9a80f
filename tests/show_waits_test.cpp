// What the show tells its host it waits for: the kind, the prompt as the
// screen shows it and the scene, once per look, and the end of each wait;
// and the show's list of scenes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/recorder/key_script.h"
#include "scenes/scene_list.h"
#include "scenes/show.h"
#include "services/errors.h"
#include "services/services.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

const char* kind_name(WaitKind k) {
  switch (k) {
    case WaitKind::key: return "key";
    case WaitKind::line: return "line";
    case WaitKind::pager: return "pager";
  }
  return "?";
}

// The recorder, logging what it is told: a scene as "scene N name", a wait
// as "KIND PROMPT @ scene-name" (a look of the wait it was told last
// adds nothing) and its end as "over".
class LoggingHost : public Recorder {
 public:
  using Recorder::Recorder;
  void key_wanted(Keyboard& keyboard, const Wait& wait) override {
    const std::string line =
        std::string(kind_name(wait.kind)) + " " + std::string(wait.prompt) + " @ " + std::string(wait.scene.name);
    if (!open_ || log.empty() || log.back() != line) log.push_back(line);
    open_ = true;
    Recorder::key_wanted(keyboard, wait);
  }
  void wait_ends() override {
    if (!open_) log.push_back("over without a wait");
    open_ = false;
    log.push_back("over");
    Recorder::wait_ends();
  }
  void scene_begins(const SceneInfo& scene, const Display& display) override {
    log.push_back("scene " + std::to_string(scene.number) + " " + std::string(scene.name));
    Recorder::scene_begins(scene, display);
  }
  std::vector<std::string> log;

 private:
  bool open_ = false;
};

Recorder::Options options(const std::string& keys, CommandPlace place) {
  Recorder::Options o;
  o.time = TimeOfDay{12, 34, 56, 78};
  o.keys = *parse_key_script(keys);
  o.commands = place;
  return o;
}

std::vector<std::string> show_log(const std::string& keys, CommandPlace place, int* status) {
  LoggingHost host(options(keys, place));
  host.set_command_directory(std::filesystem::path(support::art_file()).parent_path().string());
  Services s(host);
  *status = play_show(s).status;
  return host.log;
}

TEST(ShowScenes, TheSevenInTheirOrder) {
  struct Want {
    int number;
    const char* name;
    const char* title;
  };
  const Want want[] = {
      {1, "title-marquee", "Title marquee"},
      {2, "fanfare", "Fanfare"},
      {3, "ring-burst", "Ring burst"},
      {4, "typed-credit", "Typed credit and key prompt"},
      {5, "art-menu", "Message screen, menu and art"},
      {6, "wireframe", "Wireframe"},
      {7, "closing-credits", "Closing credits"},
  };
  const std::span<const SceneInfo> scenes = show_scenes();
  ASSERT_EQ(scenes.size(), std::size(want));
  for (size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].number, want[i].number);
    EXPECT_EQ(scenes[i].name, want[i].name);
    EXPECT_EQ(scenes[i].title, want[i].title);
  }
}

// The whole show, paged: the key prompt, the menu's two questions as the
// screen asks them, then more's prompt at every page, each wait ended before
// the next begins, and nothing waited for from the wireframe on. The same
// whether the bundled interpreter runs in process or as a child (which
// says when its pager waits).
class ShowWaits : public ::testing::TestWithParam<CommandPlace> {};

TEST_P(ShowWaits, EachWaitAsTheScreenAsksItThenItsEnd) {
  support::ScopedEnv comspec("COMSPEC", std::nullopt);
  int status = -1;
  const std::vector<std::string> log = show_log(" 2\\rs\\r" + std::string(30, ' '), GetParam(), &status);
  EXPECT_EQ(status, exit_status::ended);
  const std::vector<std::string> head = {
      "scene 1 title-marquee",
      "scene 2 fanfare",
      "scene 3 ring-burst",
      "scene 4 typed-credit",
      "key [-Slam a key-] @ typed-credit",
      "over",
      "scene 5 art-menu",
      "line please select a screen mode (0-3)...9 to exit? @ art-menu",
      "over",
      "line stopping (S) or no stopping (N)...n/s? @ art-menu",
      "over",
  };
  ASSERT_GE(log.size(), head.size() + 4) << testing::PrintToString(log);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(head.size())), head);
  size_t i = head.size(), pages = 0;
  while (i + 1 < log.size() && log[i] == "pager -- More -- @ art-menu" && log[i + 1] == "over") {
    ++pages;
    i += 2;
  }
  // The art is longer than two screens of mode 9's 43 rows.
  EXPECT_GE(pages, 2u) << testing::PrintToString(log);
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(i), log.end()),
            (std::vector<std::string>{"scene 6 wireframe", "scene 7 closing-credits"}))
      << testing::PrintToString(log);
}

INSTANTIATE_TEST_SUITE_P(Places, ShowWaits, ::testing::Values(CommandPlace::in_process, CommandPlace::child),
                         [](const ::testing::TestParamInfo<CommandPlace>& info) {
                           return std::string(info.param == CommandPlace::in_process ? "in_process" : "child");
                         });

// A wait's prompt is what was printed on the cursor's row since the cursor
// was last placed; a line's question ends with the "?" the input prints.
TEST(WaitPrompt, IsTheRowAsPrinted) {
  struct Case {
    const char* name;
    void (*before)(Services&);
    const char* want;
  };
  const Case cases[] = {
      {"pieces on one row",
       [](Services& s) {
         s.print_text("[-", false);
         s.set_colour(5);
         s.print_text("go-]", false);
       },
       "key [-go-] @ "},
      {"a line end clears it", [](Services& s) { s.print_text("gone", true); }, "key  @ "},
      {"a cursor move clears it",
       [](Services& s) {
         s.print_text("gone", false);
         s.move_cursor(3, 1);
         s.print_text("here", false);
       },
       "key here @ "},
      {"a cleared screen clears it",
       [](Services& s) {
         s.print_text("gone", false);
         s.clear_screen();
       },
       "key  @ "},
  };
  for (const Case& c : cases) {
    LoggingHost host(options(" ", CommandPlace::in_process));
    Services s(host);
    c.before(s);
    EXPECT_EQ(s.poll_key(), " ") << c.name;
    EXPECT_EQ(host.log, (std::vector<std::string>{c.want, "over"})) << c.name;
  }
  // A question printed before an input with an empty prompt, then one of
  // its own, answered with a redo: still the same question.
  LoggingHost host(options("7\\rx\\r", CommandPlace::in_process));
  Services s(host);
  s.print_text("how many", false);
  EXPECT_EQ(s.input_number(""), 7.0f);
  EXPECT_EQ(s.input_text("name"), "x");
  EXPECT_EQ(host.log, (std::vector<std::string>{"line how many? @ ", "over", "line name? @ ", "over"}));
}

// The error report waits for any key with its own last line.
TEST(WaitPrompt, TheErrorReportWaitsForAnyKey) {
  LoggingHost host(options("q", CommandPlace::in_process));
  Services s(host);
  s.begin_scene(show_scenes()[2]);
  try {
    s.report_error(RunTimeError(illegal_function_call));
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, exit_status::ended);
  }
  EXPECT_EQ(host.log, (std::vector<std::string>{"scene 3 ring-burst",
                                                "key Hit any key to return to system @ ring-burst", "over"}));
}

}  // namespace
}  // namespace whisker
