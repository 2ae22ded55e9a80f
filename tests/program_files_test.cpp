// Where the programs find the art and the bundled interpreter: an installed
// tree laid out in a temporary directory, the program "in" its bin/.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/system/program_files.h"
#include "tests/test_support.h"

namespace whisker {
namespace {

namespace fs = std::filesystem;

// Runs the test body with `dir` as the current directory.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

void touch(const fs::path& path, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
  if (executable) ::chmod(path.c_str(), 0755);
}

struct Tree {
  support::TempDir root{"whisker-prefix"};
  std::string prefix = fs::canonical(root.path()).string();
  std::string bin = prefix + "/bin";
  std::string share = prefix + "/share/whisker20";
  std::string lib = prefix + "/lib/whisker20";
  fs::path elsewhere = root.path() / "home";
  Tree() {
    fs::create_directories(bin);
    fs::create_directories(elsewhere);
  }
};

TEST(ProgramFiles, AnInstalledProgramLooksInItsPrefix) {
  Tree t;
  const ProgramFilePlaces p = program_file_places(t.bin);
  ASSERT_EQ(p.art_dirs.size(), 1u);
  EXPECT_EQ(p.art_dirs[0], t.share);
  ASSERT_EQ(p.interpreter_dirs.size(), 2u);
  EXPECT_EQ(p.interpreter_dirs[0], t.bin);
  EXPECT_EQ(p.interpreter_dirs[1], t.lib);
}

// The recorder's video helper lives beside whisker-cmd.
TEST(ProgramFiles, AHelperInTheLibDirectoryLooksInTheSamePrefix) {
  Tree t;
  fs::create_directories(t.lib);
  const ProgramFilePlaces p = program_file_places(t.lib);
  ASSERT_EQ(p.art_dirs.size(), 1u);
  EXPECT_EQ(p.art_dirs[0], t.share);
  ASSERT_EQ(p.interpreter_dirs.size(), 1u);
  EXPECT_EQ(p.interpreter_dirs[0], t.lib);
}

TEST(ProgramFiles, TheBuildTreeUsesTheSourcePack) {
  const ProgramFilePlaces p = program_file_places(WHISKER_BINARY_DIR);
  ASSERT_EQ(p.art_dirs.size(), 1u);
  EXPECT_EQ(p.art_dirs[0], fs::canonical(std::string(WHISKER_SOURCE_DIR) + "/pack").string());
  EXPECT_EQ(find_bundled_interpreter(p), fs::canonical(WHISKER_BINARY_DIR).string() + "/whisker-cmd");
}

// A build tree is known by the file the build leaves beside its programs,
// which names the source tree; nothing else makes a directory one.
TEST(ProgramFiles, TheSourceTreeFileMarksABuildTree) {
  struct Case {
    const char* name;
    const char* marker;  // the file's text; nullptr: no file
    bool build_tree;
  };
  const Case cases[] = {
      {"no file: an installed program", nullptr, false},
      {"an absolute path", "SOURCE\n", true},
      {"without its line end", "SOURCE", true},
      {"an empty file", "", false},
      {"a relative path", "src\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const std::string source = t.prefix + "/source";
    if (c.marker) {
      std::string text = c.marker;
      if (text.rfind("SOURCE", 0) == 0) text.replace(0, 6, source);
      std::ofstream(t.bin + "/" + source_tree_marker_name) << text;
    }
    EXPECT_EQ(source_tree_of(t.bin), c.build_tree ? source : "");
    const ProgramFilePlaces p = program_file_places(t.bin);
    ASSERT_FALSE(p.art_dirs.empty());
    EXPECT_EQ(p.art_dirs[0], c.build_tree ? source + "/pack" : t.share);
    EXPECT_EQ(p.interpreter_dirs.size(), c.build_tree ? 1u : 2u);
  }
}

TEST(ProgramFiles, WhereTheArtCommandRuns) {
  struct Case {
    const char* name;
    bool here;       // ko-whisk.asc in the current directory
    bool here_dir;   // ... as a directory
    bool installed;  // in share/whisker20
    const char* directory;  // "" the current one, "share" the installed one
    const char* problem;    // "" none; else how the line begins ("share/": the installed one's path)
    bool installed_dir = false;  // a directory of that name in share/whisker20
  };
  const Case cases[] = {
      {"in the current directory only", true, false, false, "", ""},
      {"in both: the current directory wins", true, false, true, "", ""},
      {"installed only", false, false, true, "share", ""},
      {"nowhere", false, false, false, "", "ko-whisk.asc not found in . or "},
      {"a directory of that name here", false, true, true, "", "ko-whisk.asc in . is not a readable file"},
      {"a directory of that name installed", false, false, false, "share", "share/ko-whisk.asc is not a readable file",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    if (c.here) touch(t.elsewhere / art_file_name);
    if (c.here_dir) fs::create_directory(t.elsewhere / art_file_name);
    if (c.installed) touch(fs::path(t.share) / art_file_name);
    if (c.installed_dir) fs::create_directories(fs::path(t.share) / art_file_name);
    InDirectory in(t.elsewhere);
    const ArtPlace a = find_art(program_file_places(t.bin));
    EXPECT_EQ(a.directory, std::string(c.directory) == "share" ? t.share : "");
    std::string problem = c.problem;
    if (problem.rfind("share/", 0) == 0) problem = t.share + problem.substr(5);
    EXPECT_EQ(a.problem.rfind(problem, 0), 0u) << a.problem;
    if (!*c.problem) {
      EXPECT_EQ(a.problem, "");
    }
  }
}

TEST(ProgramFiles, TheMissingArtLineNamesEveryPlaceLooked) {
  Tree t;
  InDirectory in(t.elsewhere);
  EXPECT_EQ(find_art(program_file_places(t.bin)).problem, "ko-whisk.asc not found in . or " + t.share);
}

TEST(ProgramFiles, TheInterpreterBesideTheProgramComesFirst) {
  Tree t;
  const ProgramFilePlaces p = program_file_places(t.bin);
  EXPECT_EQ(find_bundled_interpreter(p), "");
  EXPECT_EQ(missing_interpreter_problem(p), "whisker-cmd not found in " + t.bin + " or " + t.lib);
  touch(fs::path(t.lib) / bundled_interpreter_name, true);
  EXPECT_EQ(find_bundled_interpreter(p), t.lib + "/whisker-cmd");
  // Not executable: passed over.
  touch(fs::path(t.bin) / bundled_interpreter_name, false);
  EXPECT_EQ(find_bundled_interpreter(p), t.lib + "/whisker-cmd");
  ::chmod((t.bin + "/whisker-cmd").c_str(), 0755);
  EXPECT_EQ(find_bundled_interpreter(p), t.bin + "/whisker-cmd");
}

TEST(ProgramFiles, ArtStandInNamesTheFileKoWhiskAsc) {
  Tree t;
  const fs::path art = t.elsewhere / "other.ans";
  std::ofstream(art) << "other art";
  std::string made;
  {
    ArtStandIn s;
    std::string error;
    ASSERT_TRUE(s.make(art.string(), error)) << error;
    made = s.directory();
    EXPECT_NE(made, t.elsewhere.string());
    EXPECT_EQ(support::read_file(made + "/ko-whisk.asc"), "other art");
  }
  EXPECT_FALSE(fs::exists(made)) << "the private directory goes with the object";

  // A file of the right name needs no stand-in: its own directory.
  touch(t.elsewhere / art_file_name);
  ArtStandIn s;
  std::string error;
  InDirectory in(t.elsewhere);
  ASSERT_TRUE(s.make(art_file_name, error)) << error;
  EXPECT_EQ(s.directory(), fs::current_path().string());
}

}  // namespace
}  // namespace whisker
