#pragma once
// Where the program's own files are, found from where the program itself
// is, so an installed tree works from any directory and can be moved:
//
//   PREFIX/bin/whisker, whisker-record
//   PREFIX/lib/whisker20/whisker-cmd     the bundled interpreter
//   PREFIX/lib/whisker20/whisker-record-video  the recorder with --video
//   PREFIX/share/whisker20/ko-whisk.asc  the pack's art
//
// Run from the build tree, the interpreter is beside the program and the art
// is the source tree's pack/: the build leaves a file beside its programs
// that names the source tree (no path is compiled in, so the installed
// programs are the same bytes wherever they were built).
#include <string>
#include <vector>

namespace whisker {

inline constexpr const char* art_file_name = "ko-whisk.asc";
inline constexpr const char* bundled_interpreter_name = "whisker-cmd";
// whisker-record with the video libraries (they take longer to load than a
// whole show takes to record, so only a run that makes a video loads them).
inline constexpr const char* video_recorder_name = "whisker-record-video";
// The Debian package that has it (the package whisker20 leaves it out).
inline constexpr const char* video_package_name = "whisker20-video";

// The file beside the programs of a build tree: one line, the absolute path
// of the source tree. An installed tree has none.
inline constexpr const char* source_tree_marker_name = "whisker-source-tree";

// The source tree named by that file in `program_dir`; "" when there is
// none (an installed program) or it names no absolute path.
std::string source_tree_of(const std::string& program_dir);

// Whether `dir` is the source tree's pack/ (what ./run starts the window
// in), for a program run from its build tree.
bool is_source_pack_directory(const std::string& dir);

// The directory the running program was started from (/proc/self/exe).
std::string program_directory();

// The places to look in, in order, for a program in `program_dir`.
struct ProgramFilePlaces {
  std::vector<std::string> art_dirs;          // after the current directory
  std::vector<std::string> interpreter_dirs;  // the first is beside the program
};
ProgramFilePlaces program_file_places(const std::string& program_dir);

// Where the show's art command runs: the current directory when it has an
// entry named ko-whisk.asc (whatever it is: the show's `type` says what it
// finds there), else the first of `places.art_dirs` that has one. `problem`
// is one line for standard error when the art will not show: missing
// everywhere, or not a readable file; "" when all is well. `directory` is ""
// for the current directory, where the show also runs when nothing is found.
struct ArtPlace {
  std::string directory;
  std::string problem;
};
ArtPlace find_art(const ProgramFilePlaces& places);

// The bundled interpreter: the first executable whisker-cmd among
// `places.interpreter_dirs`; "" when there is none.
std::string find_bundled_interpreter(const ProgramFilePlaces& places);

// The first executable `name` among `places.interpreter_dirs` (the
// program's helpers live with the interpreter); "" when there is none.
std::string find_helper_program(const ProgramFilePlaces& places, const char* name);

// Removes the --art stand-in's private directory at once, for a way out
// that skips destructors (a lost display); plain system calls only, so a
// signal handler may call it.
void remove_art_stand_in_now();

// The one line for standard error when no bundled interpreter is found.
std::string missing_interpreter_problem(const ProgramFilePlaces& places);

}  // namespace whisker

namespace whisker {

// --art FILE: the show's command names ko-whisk.asc, so it runs in a
// private directory where that name is a link to FILE (or in FILE's own
// directory when FILE has that name already). The directory goes with the
// object.
class ArtStandIn {
 public:
  ArtStandIn() = default;
  ~ArtStandIn();
  ArtStandIn(const ArtStandIn&) = delete;
  ArtStandIn& operator=(const ArtStandIn&) = delete;

  // False with the reason in `error`.
  bool make(const std::string& file, std::string& error);
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  std::string made_;  // the private directory, when we made one
};

}  // namespace whisker
