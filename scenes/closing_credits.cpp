#include <string_view>

#include "scenes/show.h"

namespace whisker {

namespace {

constexpr std::string_view top_line =
    " .---------------------------------------------------------------------------.";
constexpr std::string_view bottom_line =
    " `~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~'";
// CP437: a right half block at each end of 77 horizontal lines.
constexpr std::string_view rule_line =
    "\xDE\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xDE";
constexpr std::string_view edge_mark = "\xDE";
constexpr std::string_view credit = "Coded by: ";
constexpr std::string_view handle = " Jon Kade Tobywinks";
static_assert(top_line.size() == 78 && bottom_line.size() == 78 && rule_line.size() == 79);

}  // namespace

void closing_credits(Services& s) {
  s.set_mode(12);
  s.clear_screen();
  s.set_colour(4);
  s.move_cursor(1, 1);
  s.print_text(top_line, true);
  s.move_cursor(4);
  s.print_text(rule_line, true);
  s.move_cursor(3, 79);
  s.print_text(edge_mark, true);
  s.move_cursor(3, 1);
  s.print_text(edge_mark, true);
  s.move_cursor(5, 1);
  s.print_text(edge_mark, true);
  s.move_cursor(5, 79);
  s.print_text(edge_mark, true);
  s.move_cursor(6, 1);
  s.print_text(rule_line, true);
  s.move_cursor(2, 1);
  s.print_text(rule_line, true);
  s.move_cursor(7, 1);
  s.print_text(bottom_line, true);

  // The credit slides in from the right on row 3, the handle from the left
  // on row 5; the blanks tab_to writes erase the trail and the left edge
  // mark, which is drawn again at once.
  for (float slide_step = 1; slide_step <= 61; slide_step += 1) {
    s.move_cursor(3);
    s.set_colour(10);
    s.counting_pause(5000);
    s.tab_to(to_whole(61 - slide_step));
    s.print_text(credit, true);
    s.move_cursor(3, 1);
    s.set_colour(4);
    s.print_text(edge_mark, true);
    s.move_cursor(5);
    s.set_colour(10);
    s.tab_to(to_whole(slide_step));
    s.print_text(handle, true);
    s.move_cursor(5, 1);
    s.set_colour(4);
    s.print_text(edge_mark, true);
  }
  s.end_program();
}

}  // namespace whisker
