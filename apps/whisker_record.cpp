// whisker-record: the show on a headless host that never sleeps. Writes the
// trace, the picture at the end of every scene, the sound and, on request,
// every changed frame into --out.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "host/headless_host.h"
#include "host/key_script.h"
#include "host/standard_streams.h"
#include "scenes/show.h"
#include "services/errors.h"

using namespace whisker;

namespace {

constexpr const char* usage =
    "usage: whisker-record --out DIR [--time HH:MM:SS.CC] [--keys TEXT] [--frames]\n";

int usage_error(const std::string& why) {
  std::fprintf(stderr, "whisker-record: %s\n%s", why.c_str(), usage);
  return 2;
}

bool parse_time(std::string_view text, TimeOfDay& t) {
  // Exactly HH:MM:SS.CC, two digits each: sscanf alone would also take signs
  // and blanks in place of digits.
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  auto two = [&](size_t at, int& out) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
      return false;
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
  };
  int h, m, s, c;
  if (!two(0, h) || !two(3, m) || !two(6, s) || !two(9, c)) return false;
  if (h > 23 || m > 59 || s > 59) return false;
  t = {h, m, s, c};
  return true;
}

// mkdir -p
bool make_dirs(const std::string& path, std::string& error) {
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      error = partial + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + ": not a directory";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  guard_standard_streams();
  HeadlessHost::Options options;
  options.trace = true;
  bool have_out = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--out") {
      if (!value(v) || v.empty()) return usage_error("--out needs a directory");
      options.out_dir = std::string(v);
      have_out = true;
    } else if (arg == "--time") {
      TimeOfDay t;
      if (!value(v) || !parse_time(v, t)) return usage_error("--time needs HH:MM:SS.CC");
      options.time = t;
    } else if (arg == "--keys") {
      std::string why;
      if (!value(v)) return usage_error("--keys needs a text");
      auto keys = parse_key_script(v, &why);
      if (!keys) return usage_error("--keys: " + why);
      options.keys = std::move(*keys);
    } else if (arg == "--frames") {
      options.frames = true;
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }
  if (!have_out) return usage_error("--out is required");

  std::string error;
  if (!make_dirs(options.out_dir, error)) {
    std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
    return 1;
  }

  int status = 1;
  try {
    HeadlessHost host(options);
    if (!host.write_error().empty()) {
      std::fprintf(stderr, "whisker-record: %s\n", host.write_error().c_str());
      return 1;
    }
    Services s(host);
    try {
      run_show(s);
    } catch (const ProgramEnded& e) {
      status = e.status;
    } catch (const ShowStopped& e) {
      std::fprintf(stderr, "whisker-record: %s\n", e.reason.c_str());
      status = e.status;
    }
    if (status == 3) {
      try {
        host.stopped(s.display());
      } catch (const ShowStopped& e) {
        std::fprintf(stderr, "whisker-record: %s\n", e.reason.c_str());
        status = e.status;
      }
    }
    if (!host.finish(s.clock().now(), &error)) {
      std::fprintf(stderr, "whisker-record: %s\n", error.c_str());
      return 1;
    }
  } catch (const ShowStopped& e) {
    std::fprintf(stderr, "whisker-record: %s\n", e.reason.c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "whisker-record: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "whisker-record: %s\n", e.what());
    return 1;
  }
  return status;
}
