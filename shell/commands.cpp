#include "shell/commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/io.h"
#include "shell/page_model.h"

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

// "-- More --" at the start of the last row, a key, and the line end that
// scrolls the prompt up with the page; then the cursor goes back to where
// the text left it (one row higher if the scroll moved its row), so the
// text goes on exactly as it would have without the stop.
enum class PromptResult { go_on, stop, interrupted };

PromptResult prompt(PageModel& model, const StageIo& io, bool escape_held) {
  // Fixed buffers: a long file stops at many prompts, and none allocates.
  const Cursor at = model.cursor();
  const int last = model.text_rows();
  char before[32] = "";
  // A console still holding an ESC draws it at the next byte and reads on:
  // a cursor position first puts the prompt where it belongs all the same.
  if (at.row != last || escape_held)
    std::snprintf(before, sizeof before, "\x1b[%d;1H", last);
  else if (at.column != 1)
    std::snprintf(before, sizeof before, "\r");
  // On a screen too narrow for the whole prompt, as much of it as fits
  // without wrapping: a wrapping prompt would scroll the top row away.
  const std::string_view text = std::string_view("-- More --").substr(0, static_cast<std::size_t>(model.text_columns() - 1));
  std::strncat(before, text.data(), text.size());
  if (write_all(io.output, before) == WriteResult::reader_gone) return PromptResult::stop;
  model.feed_own(before);
  const KeyKind key = wait_for_key(io.keys);
  if (key == KeyKind::interrupt) {
    write_all(io.output, "^C\r\n");
    return PromptResult::interrupted;
  }
  char after[32] = "\r\n";
  if (at.row != last)
    std::snprintf(after, sizeof after, "\r\n\x1b[%d;%dH", std::max(at.row - 1, 1), at.column);
  else if (at.column > 1)
    std::snprintf(after, sizeof after, "\r\n\x1b[%dC", at.column - 1);
  if (write_all(io.output, after) == WriteResult::reader_gone) return PromptResult::stop;
  model.feed_own(after);
  model.all_seen();
  return key == KeyKind::no_more_keys ? PromptResult::stop : PromptResult::go_on;
}

Outcome more_filter(const Words& words, const StageIo& io, const ScreenSize& screen) {
  if (words.size() > 1) return too_many_parameters(io, words[1]);
  PageModel model(screen.columns, screen.lines);
  // An escape sequence is held back until it is complete: a prompt must
  // never land in the middle of one, and if its end needs a prompt, the
  // prompt goes before its first byte. So the buffer starts with whatever
  // sequence the last read left open (never longer than the console reads
  // one).
  std::vector<unsigned char> buffer(buffer_size + AnsiParser::longest_sequence + 8);
  std::size_t held = 0;
  bool escape_held = false;  // the output before `unit` ends in an unfinished ESC
  bool after_prompt = false;
  for (;;) {
    const std::size_t got = read_some(io.input, buffer.data() + held, buffer_size);
    if (got == 0) {
      // A sequence cut off by the end of the file goes out as it is.
      write_all(io.output, buffer.data(), held);
      return Outcome::done;
    }
    const std::size_t size = held + got;
    std::size_t flushed = 0, unit = 0;
    for (std::size_t i = held; i < size;) {
      if (!model.in_sequence()) {
        unit = i;
        escape_held = false;
      }
      // On screens of two or three rows a single byte or sequence can fill
      // the page by itself (an ESC drawn as a glyph, then what follows it);
      // right after a prompt it goes on regardless, or it would stop for ever.
      bool fed = true;
      if (after_prompt)
        model.feed_after_prompt(buffer[i]);
      else
        fed = model.feed(buffer[i]);
      if (fed) {
        if (!model.in_sequence() || model.restarted_sequence()) after_prompt = false;
        if (model.restarted_sequence()) {
          unit = i;
          escape_held = true;
        }
        ++i;
        continue;
      }
      if (write_all(io.output, buffer.data() + flushed, unit - flushed) == WriteResult::reader_gone)
        return Outcome::done;
      flushed = unit;
      switch (prompt(model, io, escape_held)) {
        case PromptResult::go_on: after_prompt = true; break;
        case PromptResult::stop: return Outcome::done;
        case PromptResult::interrupted: return Outcome::interrupted;
      }
      i = unit;  // read again from the start of the byte or its sequence
    }
    const std::size_t done = model.in_sequence() ? unit : size;
    if (write_all(io.output, buffer.data() + flushed, done - flushed) == WriteResult::reader_gone) return Outcome::done;
    held = size - done;
    std::memmove(buffer.data(), buffer.data() + done, held);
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

}  // namespace whisker
