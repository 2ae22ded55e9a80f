#include "apps/startup.h"

#include <cstdio>

extern char** environ;

namespace whisker {

bool prepare_show_files(const char* program, const std::string& art_option, NativeHost& host, ArtStandIn& stand_in) {
  host.set_program_name(program);
  if (!art_option.empty()) {
    std::string error;
    if (!stand_in.make(art_option, error)) {
      std::fprintf(stderr, "%s: --art: %s\n", program, error.c_str());
      return false;
    }
    host.set_command_directory(stand_in.directory());
  } else {
    const ArtPlace art = find_art(program_file_places(program_directory()));
    // The show runs as it always does; the screen says "File not found" in
    // its own words, this says where we looked.
    if (!art.problem.empty()) std::fprintf(stderr, "%s: %s\n", program, art.problem.c_str());
    host.set_command_directory(art.directory);
  }
  // The bundled interpreter runs in this process for the art as it is; its
  // program is looked for only when the command goes to a child.
  const std::string problem =
      host.runs_as_child(std::string("type ") + art_file_name) ? command_interpreter_problem(environ) : "";
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
  return true;
}

}  // namespace whisker
