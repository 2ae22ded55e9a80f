#pragma once
// What both programs do before the show begins: point the show's commands
// at the art (the current directory's, the installed one, or --art), and say
// in one line each on standard error what will not show.
#include <string>

#include "host/system/native_host.h"
#include "host/system/program_files.h"

namespace whisker {

// False (after its message) when --art could not be set up.
bool prepare_show_files(const char* program, const std::string& art_option, NativeHost& host, ArtStandIn& stand_in);

}  // namespace whisker
