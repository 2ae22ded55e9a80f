#include "shell/commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/io.h"

namespace whisker {

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr unsigned char end_of_file_mark = 0x1A;
// Both commands stream through one buffer of this size, whatever the size of
// the file, so a long art file costs no more memory than a short one.
constexpr std::size_t buffer_size = 16 * 1024;

int size_from_environment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return fallback;
  return static_cast<int>(std::clamp(value, 2L, 1000L));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Outcome say(int fd, std::string_view message) {
  write_all(fd, message);
  write_all(fd, line_end);
  return Outcome::failed;
}

// Extra words after a command's parameters are refused the way DOS did.
Outcome too_many_parameters(const StageIo& io, const std::string& first_extra) {
  return say(io.output, "Too many parameters - " + first_extra);
}

Outcome type_file(const Words& words, const StageIo& io) {
  if (words.size() < 2) return say(io.output, "Required parameter missing");
  if (words.size() > 2) return too_many_parameters(io, words[2]);
  const std::string& name = words[1];
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return say(io.output, "File not found - " + name);
  }
  std::array<char, buffer_size> buffer;
  for (;;) {
    const std::size_t got = read_some(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    // Text files end at the first Ctrl+Z; whatever follows it (a SAUCE
    // record, padding) is not meant for the screen.
    const void* mark = std::memchr(buffer.data(), end_of_file_mark, got);
    const std::size_t shown = mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - buffer.data()) : got;
    if (write_all(io.output, buffer.data(), shown) == WriteResult::reader_gone) break;
    if (mark) break;
  }
  ::close(fd);
  return Outcome::done;
}

Outcome more_filter(const Words& words, const StageIo& io, const ScreenSize& screen) {
  if (words.size() > 1) return too_many_parameters(io, words[1]);
  PageCounter counter(screen.columns, screen.lines - 1);
  std::array<unsigned char, buffer_size> buffer;
  for (;;) {
    const std::size_t got = read_some(io.input, buffer.data(), buffer.size());
    if (got == 0) return Outcome::done;
    std::size_t flushed = 0;
    for (std::size_t i = 0; i < got; ++i) {
      if (counter.page_full_before(buffer[i])) {
        if (write_all(io.output, buffer.data() + flushed, i - flushed) == WriteResult::reader_gone) return Outcome::done;
        flushed = i;
        if (write_all(io.output, "-- More --") == WriteResult::reader_gone) return Outcome::done;
        const KeyKind key = wait_for_key(io.keys);
        if (key == KeyKind::interrupt) {
          write_all(io.output, "^C\r\n");
          return Outcome::interrupted;
        }
        if (write_all(io.output, line_end) == WriteResult::reader_gone) return Outcome::done;
        if (key == KeyKind::no_more_keys) return Outcome::done;
        counter.start_new_page();
      }
      counter.advance(buffer[i]);
    }
    if (write_all(io.output, buffer.data() + flushed, got - flushed) == WriteResult::reader_gone) return Outcome::done;
  }
}

}  // namespace

ScreenSize screen_size_from_environment() {
  return ScreenSize{size_from_environment("COLUMNS", 80), size_from_environment("LINES", 25)};
}

std::vector<Words> split_pipeline(std::string_view command_line) {
  std::vector<Words> stages(1);
  std::string word;
  const auto end_word = [&] {
    if (!word.empty()) stages.back().push_back(std::move(word));
    word.clear();
  };
  for (const char c : command_line) {
    if (c == '|') {
      end_word();
      stages.emplace_back();
    } else if (is_blank(c)) {
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  return stages;
}

Outcome run_stage(const Words& words, const StageIo& io, const ScreenSize& screen) {
  if (words.empty()) return Outcome::done;
  if (same_name(words[0], "type")) return type_file(words, io);
  if (same_name(words[0], "more")) return more_filter(words, io, screen);
  return say(io.output, "Bad command or file name");
}

PageCounter::PageCounter(int columns, int rows_per_page)
    : columns_(std::max(columns, 1)), rows_per_page_(std::max(rows_per_page, 1)), parser_(*this) {}

bool PageCounter::page_full_before(unsigned char) const { return rows_done_ >= rows_per_page_; }

// The bytes go through the same escape-sequence reader as the console's, so
// a colour change takes no room and the rows are counted as the console
// shows them: a character in the last column moves to the next row at once
// (a line of exactly the screen's width followed by CR LF takes two rows),
// and a line feed alone goes down and keeps the column.
void PageCounter::advance(unsigned char byte) { parser_.feed(byte); }

void PageCounter::glyph(uint8_t) { advance_column(1); }
void PageCounter::carriage_return() { column_ = 0; }
void PageCounter::line_feed() { ++rows_done_; }
void PageCounter::backspace() { column_ = std::max(column_ - 1, 0); }
void PageCounter::tab() {
  // The console writes blanks to the next multiple of 8.
  if (!wrap_) {
    column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1);
    return;
  }
  advance_column((column_ / 8 + 1) * 8 - column_);
}
void PageCounter::set_wrap(bool on) { wrap_ = on; }

void PageCounter::advance_column(int n) {
  column_ += n;
  if (column_ < columns_) return;
  if (wrap_) {
    ++rows_done_;
    column_ = 0;
  } else {
    column_ = columns_ - 1;  // the last column is written over
  }
}

void PageCounter::start_new_page() {
  rows_done_ = 0;
  column_ = 0;
}

}  // namespace whisker
