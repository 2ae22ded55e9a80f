/*
 * Picks a directory for a screenshot, then reserves a file name in it. The directory comes first,
 * since the claim builds its path from it; an empty string from either step means failure, and
 * only the claim gives a reason. Nothing is kept between calls, so the environment and
 * user-dirs.dirs are read afresh for each picture.
 */
#include "host/window/screenshot_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/system/program_files.h"

namespace whisker {

namespace {

bool writable_directory(const std::string& dir) {
  struct stat st {};
  // Making a file in a directory takes search permission as well as write permission, hence both
  // bits.
  return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

// XDG_PICTURES_DIR="$HOME/Pictures" as xdg-user-dirs writes it: a quoted
// path, absolute or starting with $HOME/. The file is read as xdg-user-dirs
// reads it (the shell sources it): the last line that sets the name counts.
std::string pictures_from_user_dirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string file = (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line, found;
  while (std::getline(in, line)) {
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    const size_t end = line.find('"', key.size());
    // A line without its closing quote still counts as the last one, so it discards an earlier
    // good value.
    if (end == std::string::npos) {
      found.clear();
      continue;
    }
    std::string value = line.substr(key.size(), end - key.size());
    // With home "/home/u", "$HOME/Pictures" loses its first five characters and becomes
    // "/home/u/Pictures".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    found = value.empty() || value[0] != '/' ? "" : value;
  }
  return found;
}

}  // namespace

std::string screenshot_directory(const std::string& start_directory) {
  if (writable_directory(start_directory) && !is_source_pack_directory(start_directory)) return start_directory;
  const std::string home = home_directory();
  std::string pictures;
  // An absolute path here keeps user-dirs.dirs from being read, even if that path then proves
  // unwritable and home is used.
  if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && *env == '/') pictures = env;
  if (pictures.empty() && !home.empty()) pictures = pictures_from_user_dirs(home);
  if (writable_directory(pictures)) return pictures;
  if (writable_directory(home)) return home;
  return "";
}

std::string claim_screenshot_name(const std::string& directory, const std::string& base, std::string& error) {
  for (int n = 1; n <= 999; ++n) {
    std::string path = directory + "/" + base;
    if (n > 1) path += '-' + std::to_string(n);
    path += ".png";
    // O_EXCL makes the test for an existing file and its creation one step, so two programs cannot
    // claim the same name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Only a taken name is worth another number; other errors end the search at once.
    if (errno != EEXIST) {
      error = path + ": " + std::strerror(errno);
      return "";
    }
  }
  error = directory + ": 999 pictures named " + base + " already";
  return "";
}

}  // namespace whisker
