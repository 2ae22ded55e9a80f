// whisker: the show in a window.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "apps/startup.h"
#include "apps/window_options.h"
#include "host/system/child_process.h"
#include "host/window/sdl_host.h"
#include "host/system/standard_streams.h"
#include "scenes/show.h"
#include "services/errors.h"

using namespace whisker;

int main(int argc, char** argv) {
  guard_standard_streams();
  // SIGINT and SIGTERM close the window as the window manager does (SDL's
  // own handlers, installed only where they are at their default); every
  // other ending signal ends the command and the program at once.
  for (int sig : terminating_signals)
    if (sig != SIGINT && sig != SIGTERM) end_commands_on({sig});
  WindowOptions options;
  const cli::Parsed parsed = read_window_command_line(argc, argv, options);
  if (!parsed.run) return cli::report(parsed);

  SdlHost host({options.fullscreen, options.scale, options.mute, options.time, options.renderer});
  std::string error;
  if (!host.open(error)) {
    std::fprintf(stderr, "whisker: cannot open a window: %s\n", error.c_str());
    return exit_status::failed;
  }
  // For the benchmark and the window tests: how the window draws and sounds.
  const char* report = std::getenv("WHISKER_REPORT");
  struct Report {
    const SdlHost& host;
    bool on;
    ~Report() {
      if (on) std::fprintf(stderr, "whisker: %s\n", host.report().c_str());
    }
  } at_exit{host, report && *report};
  if (at_exit.on) std::fprintf(stderr, "whisker: drawing with %s (%s)\n", host.presenter_name(), host.renderer_reason().c_str());
  ArtStandIn stand_in;
  if (!prepare_show_files("whisker", options.art, host, stand_in)) return exit_status::failed;
  try {
    Services s(host);
    s.display().set_vga_text(options.vga_text);
    host.attach(s.keyboard());
    const ShowEnd end = play_show(s);
    // Stopped: the window was closed, and the show ends at once.
    if (!end.stopped) host.present_final(s.display());
    return end.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "whisker: %s\n", e.what());
    return exit_status::failed;
  }
  return exit_status::ended;
}
