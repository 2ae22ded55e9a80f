#pragma once
// whisker-record's command line.
#include "apps/options.h"
#include "host/headless_host.h"

namespace whisker {

// Fills `options` from the command line (trace on, as the recorder always
// writes one).
// `art`: --art FILE, or "".
cli::Parsed read_record_command_line(int argc, char* const* argv, HeadlessHost::Options& options, std::string& art);

}  // namespace whisker
