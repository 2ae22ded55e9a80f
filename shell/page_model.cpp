#include "shell/page_model.h"

#include <algorithm>

namespace whisker {

PageModel::PageModel(int columns, int rows)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 2)),
      unseen_(static_cast<size_t>(rows_), 0),
      bottom_bg_(static_cast<size_t>(columns_), 0),
      console_(*this, nullptr) {}

bool PageModel::feed(uint8_t byte) {
  split_ = false;
  restarted_ = false;
  const bool in_sequence_before = console_.in_sequence();
  if (!in_sequence_before) unit_start_ = cursor_;
  if (console_.after_escape() && byte != '[') {
    // On a screen of two rows the ESC's glyph and the byte can each scroll
    // a row away: the page may have to stop between them.
    if (!step([&] { console_.draw_waiting_escape(); })) return false;
    checking_ = true;
    unit_start_ = cursor_;
    if (!step([&] { console_.write(byte); })) {
      split_ = true;
      return false;
    }
  } else if (!step([&] { console_.write(byte); })) {
    return false;
  }
  // An ESC inside a sequence gives up the one before it (its ESC drawn as
  // a glyph) and begins a new one; inside a key redefinition's quoted text
  // it is only part of the text, and the sequence still began at its own
  // ESC, which is where a prompt has to go before it.
  restarted_ = in_sequence_before && byte == 0x1B && console_.after_escape();
  if (restarted_) unit_start_ = cursor_;
  return true;
}

template <typename Write>
bool PageModel::step(Write write) {
  full_ = false;
  bottom_changed_ = false;
  write();
  if (!full_) return true;
  if (bottom_changed_) bottom_bg_.swap(bottom_kept_);
  // Whatever else the step did is forgotten with it. Only the cursor and
  // the escape reader matter: the rows are all seen after the prompt, and
  // the console's colours and modes change only at sequence ends that
  // write nothing.
  cursor_ = unit_start_;
  console_.forget_sequence();
  return false;
}

std::size_t PageModel::feed_run(const uint8_t* bytes, std::size_t size) {
  restarted_ = false;
  return console_.write_run(bytes, size);
}

bool PageModel::feed_after_prompt(uint8_t byte) {
  checking_ = false;
  const bool fed = feed(byte);
  checking_ = true;
  return fed;
}

void PageModel::feed_own(std::string_view bytes) {
  checking_ = false;
  console_.write(bytes);
  checking_ = true;
}

void PageModel::all_seen() { std::fill(unseen_.begin(), unseen_.end(), 0); }

// The prompt's line end will scroll the top row away: the prompt's own row
// takes new text only once the top row has been seen.
void PageModel::put_cell(int row, int column, uint8_t, int, int background) {
  touched_ = true;
  if (row < 1 || row > rows_) return;
  if (!takes_row(row)) {
    full_ = true;
    return;
  }
  unseen_[static_cast<size_t>(row - 1)] = 1;
  if (row == rows_) paint_bottom(column, column, background);
}

bool PageModel::put_cells(int row, int column, const uint8_t*, std::size_t size, int, int background) {
  touched_ = true;
  if (row < 1 || row > rows_) return true;
  // Refused whole, so the run's first character is then fed alone and
  // stops the page there.
  if (!takes_row(row)) return false;
  unseen_[static_cast<size_t>(row - 1)] = 1;
  if (row == rows_) paint_bottom(column, column + static_cast<int>(size) - 1, background);
  return true;
}

void PageModel::blank_cells(int row, int from_column, int to_column, int, int background) {
  touched_ = true;
  if (row == rows_) paint_bottom(from_column, to_column, background);
}

void PageModel::keep_bottom() {
  if (bottom_changed_) return;
  bottom_kept_ = bottom_bg_;
  bottom_changed_ = true;
}

void PageModel::paint_bottom(int from_column, int to_column, int background) {
  from_column = std::max(from_column, 1);
  to_column = std::min(to_column, columns_);
  if (from_column > to_column) return;
  keep_bottom();
  std::fill(bottom_bg_.begin() + (from_column - 1), bottom_bg_.begin() + to_column, static_cast<uint8_t>(background));
}

void PageModel::scroll_up(int bottom_row, int, int fill_background) {
  touched_ = true;
  if (checking_ && unseen_.front()) {
    full_ = true;
    return;
  }
  const auto bottom = static_cast<size_t>(std::clamp(bottom_row, 1, rows_));
  std::move(unseen_.begin() + 1, unseen_.begin() + static_cast<std::ptrdiff_t>(bottom), unseen_.begin());
  // A row that comes onto the screen is new to the user, blank or not.
  unseen_[bottom - 1] = 1;
  if (bottom == static_cast<size_t>(rows_)) paint_bottom(1, columns_, fill_background);
}

void PageModel::blank_screen(int, int background) {
  touched_ = true;
  // A clear starts a new page; what it would wipe away is shown first.
  if (checking_ && std::find(unseen_.begin(), unseen_.end(), 1) != unseen_.end()) {
    full_ = true;
    return;
  }
  all_seen();
  paint_bottom(1, columns_, background);
}

}  // namespace whisker
