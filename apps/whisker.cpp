// whisker: the show in a window. Its one option chooses how the picture is
// drawn; the show itself reads no command line.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "host/sdl_host.h"
#include "scenes/show.h"
#include "services/errors.h"

using namespace whisker;

int main(int argc, char** argv) {
  Renderer renderer = Renderer::automatic;
  static const option options[] = {{"renderer", required_argument, nullptr, 'r'}, {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
    if (c == 'r' && parse_renderer(optarg, renderer)) continue;
    std::fprintf(stderr, "usage: whisker [--renderer auto|gpu|software]\n");
    return 2;
  }
  if (optind < argc) {
    std::fprintf(stderr, "usage: whisker [--renderer auto|gpu|software]\n");
    return 2;
  }
  SdlHost host;
  std::string error;
  if (!host.open(error, renderer)) {
    std::fprintf(stderr, "cannot open a window: %s\n", error.c_str());
    return 1;
  }
  if (const char* say = std::getenv("WHISKER_SAY_RENDERER"); say && *say)
    std::fprintf(stderr, "whisker: drawing with %s (%s)\n", host.presenter_name(), host.renderer_reason().c_str());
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
