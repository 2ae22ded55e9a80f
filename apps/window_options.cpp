/*
 * Turns the window program's arguments into a WindowOptions: each table row pairs an option with a
 * handler that writes the caller's struct and returns an error text, empty when the value is
 * accepted, and cli::parse gets the whole table.
 */
#include "apps/window_options.h"

namespace whisker {

namespace {

const cli::Program program = {
    "whisker",
    "[OPTION]...",
    "Plays the Whisker #20 intro in a window, with its sound, and shows the pack's\n"
    "art file ko-whisk.asc in the screen font you choose.\n",
    "In the window: Alt+Enter or F11 full screen on and off, Ctrl+F5 a screenshot,\n"
    "Pause holds the show until the next key, Ctrl+C ends the art display,\n"
    "closing the window ends the program.\n"};

// The "1 to 8" in the help and error texts is typed by hand, so change it along with this bound.
constexpr int largest_scale = 8;

}  // namespace

cli::Parsed read_window_command_line(int argc, char* const* argv, WindowOptions& options) {
  // Clears values left from an earlier call, so options not given keep the struct's defaults.
  options = {};
  // One row per option; the --help text is made from these rows.
  const std::vector<cli::Option> table = {
      {"fullscreen", 'f', nullptr, "start in full screen",
       [&](std::string_view) -> std::string {
         options.fullscreen = true;
         return "";
       }},
      {"scale", 0, "N", "open the window at N times 640x480 (1 to 8)",
       [&](std::string_view v) -> std::string {
         // The range starts at 1 because a scale of 0 means automatic size; 3 gives 1920x1440.
         const auto n = cli::read_whole_number(v, 1, largest_scale);
         if (!n) return cli::quoted(v) + " is not a whole number from 1 to 8";
         options.scale = *n;
         return "";
       }},
      {"mute", 0, nullptr, "no sound",
       [&](std::string_view) -> std::string {
         options.mute = true;
         return "";
       }},
      cli::time_option(options.time),
      {"vga-text", 0, nullptr, "draw the text mode as a VGA card does: 9-pixel\ncells (720x400), line drawing joined up",
       [&](std::string_view) -> std::string {
         options.vga_text = true;
         return "";
       }},
      cli::art_option(options.art),
      {"renderer", 0, "auto|gpu|software",
       "draw through the GPU, or scale on the CPU into\nthe window (no OpenGL); auto: the GPU only where\nit is real hardware, not a software GL",
       [&](std::string_view v) -> std::string {
         // The parser fills the field directly, so no assignment follows.
         if (!parse_renderer(v, options.renderer)) return cli::quoted(v) + " is not auto, gpu or software";
         return "";
       }},
  };
  return cli::parse(program, table, argc, argv);
}

}  // namespace whisker
