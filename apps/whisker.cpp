// whisker: the show in a window. Reads no command line.
#include <cstdio>
#include <exception>
#include <string>

#include "host/sdl_host.h"
#include "host/standard_streams.h"
#include "scenes/show.h"
#include "services/errors.h"

using namespace whisker;

int main() {
  guard_standard_streams();
  SdlHost host;
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "cannot open a window: %s\n", error.c_str());
    return 1;
  }
  try {
    Services s(host);
    host.attach(s.keyboard());
    try {
      run_show(s);
    } catch (const ProgramEnded& e) {
      host.present_final(s.display());
      return e.status;
    } catch (const ShowStopped& e) {
      // The window was closed: the show ends at once.
      return e.status;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "whisker: %s\n", e.what());
    return 1;
  }
  return 0;
}
