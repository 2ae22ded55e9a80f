// Where Ctrl+F5 puts its picture and under which name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/window/screenshot_file.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

namespace fs = std::filesystem;

using EnvVar = support::ScopedEnv;

// Each case runs screenshot_directory against the same temporary tree, changing only the start
// directory, the environment and user-dirs.dirs. The expected values show the order of fallback:
// the start directory, then the pictures directory, then home.
TEST(ScreenshotFile, WhichDirectory) {
  support::TempDir root("whisker-shots");
  const std::string home = root / "home", pictures = root / "home/Pictures", cwd = root / "work";
  // canonical() throws if the path does not exist, so the source tree must still be in place when
  // the test runs. It also gives a spelling without symlinks or "..", which the "/../pack" case
  // then departs from on purpose.
  const std::string pack = fs::canonical(std::string(WHISKER_SOURCE_DIR) + "/pack").string();
  // This creates home as well, which the fallback cases expect. "Nowhere", "nowhere" and "gone"
  // are deliberately never created.
  fs::create_directories(pictures);
  fs::create_directories(cwd);
  fs::create_directories(root / "config");
  struct Case {
    const char* name;
    std::string start;
    std::optional<std::string> pictures_env;
    const char* user_dirs;  // the lines of user-dirs.dirs; nullptr: no file
    std::string expected;
  };
  const Case cases[] = {
      {"an ordinary start directory", cwd, pictures, nullptr, cwd},
      {"the source tree's pack/: the pictures directory", pack, pictures, nullptr, pictures},
      {"the same by another path", pack + "/../pack", pictures, nullptr, pictures},
      {"pack/, the pictures directory from user-dirs.dirs", pack, std::nullopt, "XDG_PICTURES_DIR=\"$HOME/Pictures\"",
       pictures},
      // As xdg-user-dirs reads the file (it is sourced by the shell): the
      // last line that sets the name is the one that counts.
      {"pack/, the last of two lines in user-dirs.dirs", pack, std::nullopt,
       "XDG_PICTURES_DIR=\"$HOME/Nowhere\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"", pictures},
      {"pack/, the last line names a directory that is not there: home", pack, std::nullopt,
       "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_PICTURES_DIR=\"$HOME/Nowhere\"", home},
      {"pack/, no pictures directory: home", pack, std::nullopt, nullptr, home},
      {"pack/, a pictures directory that is not there: home", pack, root / "nowhere", nullptr, home},
      {"pack/, a relative pictures directory: home", pack, std::string("Pictures"), nullptr, home},
      {"a start directory that is gone", root / "gone", pictures, nullptr, pictures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dirs = root / "config/user-dirs.dirs";
    // The cases share one root, so a file left by the previous case would otherwise decide this
    // one. Removing a file that is not there is no error.
    fs::remove(dirs);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // screenshot_directory runs.
    if (c.user_dirs) std::ofstream(dirs) << "# written by xdg-user-dirs-update\n" << c.user_dirs << "\n";
    EnvVar h("HOME", home), x("XDG_PICTURES_DIR", c.pictures_env), cfg("XDG_CONFIG_HOME", root / "config");
    EXPECT_EQ(screenshot_directory(c.start), c.expected);
  }
}

TEST(ScreenshotFile, AStartDirectoryWeCannotWriteTo) {
  // Root bypasses the permission bits, so mode 0555 would not make the directory unwritable.
  if (geteuid() == 0) GTEST_SKIP() << "running as root: every directory can be written to";
  support::TempDir root("whisker-shots");
  const std::string locked = root / "locked", home = root / "home";
  fs::create_directories(locked);
  fs::create_directories(home);
  ::chmod(locked.c_str(), 0555);
  EnvVar h("HOME", home), x("XDG_PICTURES_DIR", std::nullopt), cfg("XDG_CONFIG_HOME", root / "config");
  // EXPECT, unlike ASSERT, carries on after a failure, so the mode is still put back below.
  EXPECT_EQ(screenshot_directory(locked), home);
  ::chmod(locked.c_str(), 0755);
}

TEST(ScreenshotFile, NeverOverAnOlderPicture) {
  support::TempDir dir("whisker-shots");
  const std::string base = "whisker-20261224-103000";
  std::string error;
  const std::string first = claim_screenshot_name(dir.str(), base, error);
  EXPECT_EQ(first, dir / (base + ".png")) << error;
  std::ofstream(first) << "older picture";
  // Nothing is written to this name here, yet the next claim must give "-3": claiming has to take
  // the name on disk, not merely find it free.
  const std::string second = claim_screenshot_name(dir.str(), base, error);
  EXPECT_EQ(second, dir / (base + "-2.png")) << error;
  const std::string third = claim_screenshot_name(dir.str(), base, error);
  EXPECT_EQ(third, dir / (base + "-3.png")) << error;
  // The later claims must leave the first file's contents alone, not just return other names.
  EXPECT_EQ(support::read_file(first), "older picture");
  // A name taken by something that is not a file is passed over too.
  fs::create_directory(dir / (base + "-4.png"));
  EXPECT_EQ(claim_screenshot_name(dir.str(), base, error), dir / (base + "-5.png")) << error;
  // No directory: no name, and why.
  EXPECT_EQ(claim_screenshot_name(dir / "gone", base, error), "");
  // The text matched is the system's message for ENOENT, so it depends on the wording of the C
  // library and its locale.
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace whisker
