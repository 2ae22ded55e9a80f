#pragma once
// Where the window's Ctrl+F5 pictures go, and under which name.
#include <string>

namespace whisker {

// The directory the program was started from, unless that is the source
// tree's pack/ (where ./run starts it: the pictures would land in the source
// tree) or cannot be written to; then the user's pictures directory
// (XDG_PICTURES_DIR, from the environment or ~/.config/user-dirs.dirs),
// else the home directory. "" when none of them can be written to.
std::string screenshot_directory(const std::string& start_directory);

// Makes `directory`/`base`.png, or base-2.png, base-3.png, ... when that is
// taken, as an empty file of ours that nobody else's file stands in for, and
// returns its path; "" (with the reason in `error`) when none can be made.
// An existing picture is never written over.
std::string claim_screenshot_name(const std::string& directory, const std::string& base, std::string& error);

}  // namespace whisker
