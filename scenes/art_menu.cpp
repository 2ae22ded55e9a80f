/*
 * Prints a message, asks for a screen mode and for stopping or no stopping, then sets that mode
 * and runs a command that types ko-whisk.asc. Both questions are asked before either answer is
 * acted on, so a user who enters 9 still has to answer the second one.
 */
#include <string>
#include <string_view>

#include "scenes/show.h"

namespace whisker {

namespace {

constexpr std::string_view menu_message_lines[11] = {
    "..ok ok...",
    " here's the problem..i suck at coding =)",
    " well no...i'm using drabblekit...enough said",
    " i can't figure out how to make a scrollable ansi viewer",
    " it's impossible...",
    " so..instead i can give it 2 you in 3 diffrent screen fonts",
    " and 2 modes *stopping every 25 lines, and no stopping*...",
    " so here...",
    "  ",
    " --( i would just use..ummm..glyphvue...SHH! don't tell! )--",
    " ",
};

}  // namespace

void show_art_menu(Services& s) {
  float display_mode = 0;
  s.clear_screen();
  s.set_colour(7);
  for (int line = 0; line < 9; ++line) s.print_text(menu_message_lines[line], true);
  s.set_colour(9);
  s.print_text(menu_message_lines[9], true);
  s.print_text(menu_message_lines[10], true);
  s.set_colour(8);
  s.print_text("please select a screen mode (0-3)...9 to exit", false);
  const float mode_answer = s.input_number("");
  const std::string stop_answer = s.input_text("stopping (S) or no stopping (N)...n/s");
  // The menu numbers are not the mode numbers: 1, 2 and 3 become 8, 9 and 12. An unlisted answer
  // such as 5 or 1.5 keeps the starting 0.
  if (mode_answer == 0) display_mode = 0;
  if (mode_answer == 1) display_mode = 8;
  if (mode_answer == 2) display_mode = 9;
  if (mode_answer == 3) display_mode = 12;
  // The question offers "9 to exit": a user who asks to leave leaves here.
  if (mode_answer == 9) s.end_program();

  s.clear_screen();
  s.set_mode(to_whole(display_mode));
  // An answer matching neither test, such as "no", runs no command and the scene simply returns.
  if (stop_answer == "n" || stop_answer == "N") s.run_command("type ko-whisk.asc");
  if (stop_answer == "s" || stop_answer == "S") s.run_command("type ko-whisk.asc | more");
}

}  // namespace whisker
