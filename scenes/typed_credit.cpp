#include <string_view>

#include "scenes/show.h"

namespace whisker {

namespace {

struct CreditStep {
  std::string_view prefix;  // reprinted in dark grey over what row 1 holds
  std::string_view letter;  // the newest letter, in bright white
};

// Steps 2 to 27. Three prefixes change the case of the first word on the
// screen as it is typed (steps 4, 8 and 9), and step 7 types a capital B.
constexpr CreditStep credit_steps[26] = {
    {"c", "o"},
    {"co", "d"},
    {"Cod", "e"},
    {"Code", "d"},
    {"Coded", " "},
    {"Coded ", "B"},
    {"Coded b", "y"},
    {"coded by", " "},
    {"coded by ", "J"},
    {"coded by J", "o"},
    {"coded by Jo", "n"},
    {"coded by Jon", " "},
    {"coded by Jon ", "K"},
    {"coded by Jon K", "a"},
    {"coded by Jon Ka", "d"},
    {"coded by Jon Kad", "e"},
    {"coded by Jon Kade", " "},
    {"coded by Jon Kade ", "T"},
    {"coded by Jon Kade T", "o"},
    {"coded by Jon Kade To", "b"},
    {"coded by Jon Kade Tob", "y"},
    {"coded by Jon Kade Toby", "w"},
    {"coded by Jon Kade Tobyw", "i"},
    {"coded by Jon Kade Tobywi", "n"},
    {"coded by Jon Kade Tobywin", "k"},
    {"coded by Jon Kade Tobywink", "s"},
};

struct PromptPiece {
  int colour;
  std::string_view text;
};

// [-Slam a key-]
constexpr PromptPiece key_prompt[7] = {
    {14, "["}, {13, "-"}, {5, "S"}, {8, "lam a ke"}, {5, "y"}, {13, "-"}, {14, "]"},
};

}  // namespace

void show_typed_credit(Services& s) {
  s.move_cursor(1, 1);
  s.set_colour(7);
  s.print_text("c", false);
  s.counting_pause(8000);
  for (const CreditStep& step : credit_steps) {
    s.move_cursor(1, 1);
    s.set_colour(8);
    s.print_text(step.prefix, false);
    s.set_colour(15);
    s.print_text(step.letter, false);
    s.counting_pause(8000);
  }
  s.move_cursor(1, 1);
  s.set_colour(8);
  s.print_text("coded by Jon Kade Tobywinks", true);
  s.print_text("for h4wke cr3wz y0$#?", true);

  s.move_cursor(2, 33);
  for (const PromptPiece& piece : key_prompt) {
    s.set_colour(piece.colour);
    s.print_text(piece.text, false);
  }
  // Any key will do; it is read and dropped.
  while (s.poll_key().empty()) {
  }
}

}  // namespace whisker
