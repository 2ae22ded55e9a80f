// The bundled interpreter called in process shows the art exactly as the
// spawned whisker-cmd does: the same picture at every "-- More --" and at
// the end, for "type" and "type | more" in every screen mode. And the
// in-process run's own rules: its keys, Ctrl+C, a missing file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "host/recorder/key_script.h"
#include "scenes/show.h"
#include "services/errors.h"
#include "services/services.h"
#include "tests/screen_reader.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

using testing::read_row;
using testing::trim_right;

// Keeps the picture each time the running command is handed a key: the
// page as the user saw it at the prompt.
class PagingHost : public Recorder {
 public:
  using Recorder::Recorder;
  void key_wanted(Keyboard& keyboard, const Wait& wait) override {
    keep_if_typed([&] { Recorder::key_wanted(keyboard, wait); });
  }
  int64_t command_idle(Keyboard& keyboard, const SceneInfo& scene, int64_t quiet_wall_ns) override {
    int64_t t = 0;
    keep_if_typed([&] { t = Recorder::command_idle(keyboard, scene, quiet_wall_ns); });
    return t;
  }
  const Display* display = nullptr;
  std::vector<Picture> at_keys;

 private:
  template <class F>
  void keep_if_typed(F&& type) {
    const size_t before = keys_left();
    if (display && before > 0) at_keys.push_back(take_picture(*display));
    type();
    if (keys_left() == before && display && before > 0) at_keys.pop_back();
  }
};

struct Shown {
  std::vector<Picture> at_keys;
  Picture last;
  Cursor cursor;
};

Shown show(int mode, const std::string& command, bool in_process) {
  Recorder::Options o;
  o.time = TimeOfDay{12, 34, 56, 78};
  o.keys.assign(60, Key{' ', 0});
  o.commands = in_process ? CommandPlace::in_process : CommandPlace::child;
  PagingHost host(o);
  Services s(host);
  host.display = &s.display();
  s.set_mode(mode);
  s.run_command(command);
  return {host.at_keys, take_picture(s.display()), s.display().cursor()};
}

class InProcessRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("whisker_in_process");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_->path());
    // The bundled interpreter, whatever this machine's COMSPEC says.
    if (const char* c = std::getenv("COMSPEC")) comspec_ = c;
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    if (comspec_) setenv("COMSPEC", comspec_->c_str(), 1);
    std::filesystem::current_path(old_cwd_);
    temp_.reset();
  }
  void art(const std::string& bytes) {
    std::ofstream(temp_->str() + "/ko-whisk.asc", std::ios::binary | std::ios::trunc) << bytes;
  }

  std::optional<support::TempDir> temp_;
  std::filesystem::path old_cwd_;
  std::optional<std::string> comspec_;
};

// Art in the styles art tools write: cursor-forward runs, a clear midway,
// blink and bright colours, rows of exactly 80 columns, a SAUCE record.
std::string drawn_art() {
  std::string a;
  for (int r = 0; r < 40; ++r) {
    a += "\x1b[" + std::to_string(30 + r % 8) + (r % 3 ? ";1" : "") + "m";
    a += "\x1b[" + std::to_string(1 + r % 17) + "C" + std::string(20, static_cast<char>(0xB0 + r % 3));
    if (r % 5 == 0) a += "\x1b[5m blink \x1b[0m";
    if (r == 20) a += "\x1b[2J";
    a += "\r\n";
    if (r % 4 == 0) a += std::string(80, static_cast<char>('A' + r % 26));  // then the wrap, no line end
  }
  return a + "\x1b[0m\x1a" "SAUCE00 not for the screen";
}

TEST_F(InProcessRunner, ShowsTheArtAsTheSpawnedChildDoes) {
  const std::string pack = support::read_file(support::art_file());
  const std::string colours = support::read_file(std::string(WHISKER_SOURCE_DIR) + "/tests/fixtures/colours.asc");
  for (const std::string* bytes : {&pack, &colours}) {
    art(*bytes);
    for (const int mode : {0, 7, 8, 9, 12}) {
      for (const std::string command : {"type ko-whisk.asc", "type ko-whisk.asc | more"}) {
        const Shown child = show(mode, command, false);
        const Shown in_process = show(mode, command, true);
        const std::string what = command + " in mode " + std::to_string(mode);
        ASSERT_EQ(in_process.at_keys.size(), child.at_keys.size()) << what;
        for (size_t i = 0; i < child.at_keys.size(); ++i)
          EXPECT_TRUE(in_process.at_keys[i] == child.at_keys[i]) << what << ", prompt " << i + 1;
        EXPECT_TRUE(in_process.last == child.last) << what;
        EXPECT_EQ(in_process.cursor, child.cursor) << what;
        // Something was shown, and paging stopped at least once in the art.
        EXPECT_FALSE(child.last == Picture{}) << what;
        if (command.find("more") != std::string::npos && bytes == &pack) {
          EXPECT_GE(child.at_keys.size(), 2u) << what;
        }
      }
    }
  }
}

TEST_F(InProcessRunner, DrawnArtShowsAsTheSpawnedChildShowsIt) {
  art(drawn_art());
  for (const int mode : {0, 7, 12}) {
    for (const std::string command : {"type ko-whisk.asc", "type ko-whisk.asc | more"}) {
      const Shown child = show(mode, command, false);
      const Shown in_process = show(mode, command, true);
      const std::string what = command + " in mode " + std::to_string(mode);
      ASSERT_EQ(in_process.at_keys.size(), child.at_keys.size()) << what;
      for (size_t i = 0; i < child.at_keys.size(); ++i)
        EXPECT_TRUE(in_process.at_keys[i] == child.at_keys[i]) << what << ", prompt " << i + 1;
      EXPECT_TRUE(in_process.last == child.last) << what;
    }
  }
}

TEST_F(InProcessRunner, MessagesAreTheInterpretersOwn) {
  struct Case {
    std::string command, row1;
  };
  for (const Case& c : {Case{"type missing.asc", "File not found - missing.asc"},
                        Case{"type", "Required parameter missing"}, Case{"dir", "Bad command or file name"},
                        Case{"type a b", "Too many parameters - b"}, Case{"", ""}}) {
    Recorder::Options o;
    o.commands = CommandPlace::in_process;
    Recorder host(o);
    Services s(host);
    s.run_command(c.command);
    EXPECT_EQ(trim_right(read_row(s.display(), 1)), c.row1) << c.command;
  }
}

// A scripted Ctrl+C is typed the moment it is next, right behind the key
// before it; whatever is printed after it is not shown. In process the same
// keys stop the command at the same place, at the same virtual time, as
// they stop the child.
TEST_F(InProcessRunner, CtrlCStopsItWhereItStopsTheChild) {
  std::string lines;
  for (int i = 1; i <= 80; ++i) lines += "line " + std::to_string(i) + "\r\n";
  art(lines);
  struct Case {
    std::vector<Key> keys;
    std::string command;
    size_t keys_left;
    std::string row_23;  // the page left standing
  };
  const Key space{' ', 0}, ctrl_c{3, 0};
  const Case cases[] = {
      // The key before Ctrl+C is typed into the same moment: one page only.
      {{space, ctrl_c, space}, "type ko-whisk.asc | more", 1, "line 24"},
      {{space, space, ctrl_c}, "type ko-whisk.asc | more", 0, "line 48"},
      // Before anything is shown.
      {{ctrl_c, space}, "type ko-whisk.asc | more", 1, ""},
      {{ctrl_c}, "type ko-whisk.asc", 0, ""},
  };
  for (const Case& c : cases) {
    std::string traces[2];
    for (const bool in_process : {false, true}) {
      Recorder::Options o;
      o.commands = in_process ? CommandPlace::in_process : CommandPlace::child;
      o.keys = c.keys;
      o.trace = true;
      Recorder host(o);
      Services s(host);
      s.run_command(c.command);
      const std::string row_23 = trim_right(read_row(s.display(), 23));
      s.clear_screen();  // its line in the trace tells when the command ended
      const std::string what = c.command + (in_process ? ", in process, " : ", a child, ") +
                               std::to_string(c.keys.size()) + " keys";
      EXPECT_EQ(host.keys_left(), c.keys_left) << what;
      // The prompt is left on row 25, below the text window, so the line
      // end after the command scrolls rows 1 to 24 and leaves it there.
      EXPECT_EQ(row_23, c.row_23) << what;
      traces[in_process] = host.trace_text();
    }
    EXPECT_EQ(traces[1], traces[0]) << c.command << ", " << c.keys.size() << " keys";
  }
}

TEST_F(InProcessRunner, KeysTypedAheadGoToMoreAKeyWithoutCodeIsOneKey) {
  std::string lines;
  for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
  art(lines);
  Recorder::Options o;
  o.commands = CommandPlace::in_process;  // and no keys in the script: it must not ask
  Recorder host(o);
  Services s(host);
  s.keyboard().push({0, 0x48});  // cursor up, typed before the command ran
  s.keyboard().push({'x', 0});
  s.run_command("type ko-whisk.asc | more");
  const Display& d = s.display();
  EXPECT_EQ(trim_right(read_row(d, d.cursor().row - 1)), "line 60");
  EXPECT_TRUE(s.keyboard().empty());
}


// The nine standard recordings (every menu answer, paged and not, with every
// frame): the recorder running the bundled interpreter in process writes
// the very files, byte for byte, that it writes with the interpreter as a
// child: trace, frames, frame list, scene pictures and sound.
std::map<std::string, std::string> record(const std::string& keys, CommandPlace place, const std::string& out) {
  std::filesystem::create_directories(out);
  Recorder::Options o;
  o.time = TimeOfDay{12, 34, 56, 78};
  o.keys = *parse_key_script(keys);
  o.out_dir = out;
  o.frames = true;
  o.trace = true;
  o.commands = place;
  Recorder host(o);
  host.set_command_directory(std::filesystem::path(support::art_file()).parent_path().string());
  Services s(host);
  const int status = play_show(s).status;
  if (status == exit_status::out_of_keys) host.stopped(s.display());
  std::string error;
  EXPECT_TRUE(host.finish(s.clock().now(), &error)) << error;
  std::map<std::string, std::string> files;
  files["status"] = std::to_string(status);
  for (const auto& e : std::filesystem::recursive_directory_iterator(out))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), out).string()] = support::read_file(e.path());
  return files;
}

class InProcessRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(InProcessRecording, WritesTheFilesTheChildWrites) {
  support::ScopedEnv comspec("COMSPEC", std::nullopt);
  support::TempDir dir("whisker_in_process_recording");
  const auto child = record(GetParam(), CommandPlace::child, dir / "child");
  const auto in_process = record(GetParam(), CommandPlace::in_process, dir / "in-process");
  EXPECT_GT(child.size(), 200u);  // the frames are there
  ASSERT_EQ(in_process.size(), child.size());
  for (const auto& [name, bytes] : child) {
    const auto it = in_process.find(name);
    ASSERT_NE(it, in_process.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(NineRuns, InProcessRecording,
                         ::testing::Values(" 0\\rn\\r ", " 0\\rs\\r          ", " 1\\rn\\r ",
                                           " 1\\rs\\r          ", " 2\\rn\\r ", " 2\\rs\\r          ",
                                           " 3\\rn\\r ", " 3\\rs\\r          ", " 9\\rn\\r"));

}  // namespace
}  // namespace whisker
