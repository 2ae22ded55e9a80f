#pragma once
// whisker's command line.
#include <optional>
#include <string>

#include "apps/options.h"
#include "host/window/renderer_choice.h"
#include "services/host.h"

namespace whisker {

struct WindowOptions {
  bool fullscreen = false;
  int scale = 0;  // the window as this multiple of 640x480; 0: the largest up to 2 the desktop holds
  bool mute = false;
  bool vga_text = false;  // the text mode in VGA's 9-pixel cells (720x400)
  std::optional<TimeOfDay> time;  // default: the real time of day
  Renderer renderer = Renderer::automatic;
  std::string art;                // shown as the pack's art; "": ko-whisk.asc as found
};

cli::Parsed read_window_command_line(int argc, char* const* argv, WindowOptions& options);

}  // namespace whisker
