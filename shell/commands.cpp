#include "shell/commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "services/ansi_parser.h"
#include "shell/page_model.h"

namespace whisker {

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr unsigned char end_of_file_mark = 0x1A;
// Everything streams through buffers of this size, whatever the size of the
// file, so a long art file costs no more memory than a short one.
constexpr std::size_t buffer_size = 16 * 1024;

int size_from(const char* text, int fallback) {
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

// One command of a pipe. start() is what it does of its own accord (type
// shows its file, a refused command says why); a filter is then handed its
// input through write(). Its output goes to the next stage or to the
// interpreter's output.
class Stage : public ByteSink {
 public:
  explicit Stage(ByteSink& out) : out_(out) {}
  virtual void start() {}
  virtual bool reads_input() const { return false; }
  // The input has ended (after everything was written to it).
  virtual void finish() {}
  // A stage that reads no input is a reader that has gone: whatever writes
  // to it stops, as a writer into a pipe nobody reads ends up doing.
  WriteResult write(const void*, std::size_t) override { return WriteResult::reader_gone; }
  Outcome outcome() const { return outcome_; }

 protected:
  ByteSink& out_;
  Outcome outcome_ = Outcome::done;
};

// A refused command: its DOS message, and nothing else.
class Message : public Stage {
 public:
  Message(ByteSink& out, std::string text) : Stage(out), text_(std::move(text)) {}
  void start() override {
    out_.write(text_);
    out_.write(line_end);
    outcome_ = Outcome::failed;
  }

 private:
  std::string text_;
};

class Type : public Stage {
 public:
  Type(ByteSink& out, FileSystem& files, std::string name) : Stage(out), files_(files), name_(std::move(name)) {}
  void start() override {
    const std::unique_ptr<ByteSource> file = files_.open(name_);
    if (!file) {
      out_.write("File not found - " + name_);
      out_.write(line_end);
      outcome_ = Outcome::failed;
      return;
    }
    std::array<char, buffer_size> buffer;
    for (;;) {
      const std::size_t got = file->read(buffer.data(), buffer.size());
      if (got == 0) break;
      // Text files end at the first Ctrl+Z; whatever follows it (a SAUCE
      // record, padding) is not meant for the screen.
      const void* mark = std::memchr(buffer.data(), end_of_file_mark, got);
      const std::size_t shown = mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - buffer.data()) : got;
      if (out_.write(buffer.data(), shown) == WriteResult::reader_gone) break;
      if (mark) break;
    }
  }

 private:
  FileSystem& files_;
  std::string name_;
};

// "more": the console's own model of the screen (shell/page_model.h) says
// where each byte lands, and the filter stops just before a byte would take
// a row the user has not seen off the screen.
class More : public Stage {
 public:
  More(ByteSink& out, KeySource& keys, const ScreenSize& screen)
      : Stage(out), keys_(keys), model_(screen.columns, screen.lines),
        buffer_(buffer_size + longest_quiet_run + AnsiParser::longest_sequence + 8),
        row_kept_(static_cast<std::size_t>(std::max(screen.columns, 1))) {}
  bool reads_input() const override { return true; }

  WriteResult write(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
      if (stopped_) return WriteResult::reader_gone;
      // An escape sequence is held back until it is complete: a prompt must
      // never land in the middle of one, and if its end needs a prompt, the
      // prompt goes before its first byte. So is a run of sequences that
      // write nothing, which a prompt may have to go before (see page). So
      // the buffer starts with what the last write left unfinished (never
      // longer than such a run and the console's longest sequence).
      const std::size_t n = std::min(size, buffer_size);
      std::memcpy(buffer_.data() + held_, bytes, n);
      if (page(held_ + n) == WriteResult::reader_gone) return stop();
      bytes += n;
      size -= n;
    }
    return stopped_ ? WriteResult::reader_gone : WriteResult::written;
  }

  void finish() override {
    // A sequence cut off by the end of the input goes out as it is.
    if (!stopped_ && held_ > 0) out_.write(buffer_.data(), held_);
    held_ = 0;
  }

 private:
  enum class Prompted { go_on, stop };

  // A prompt goes where a pager that counts lines puts it: right after the
  // line end (or the wrap) that brought the last row, before the sequences
  // after it that only set colours or modes or move the cursor, when the
  // byte after them needs the stop. So the prompt mostly stands in the
  // colours the console already has for that row, and needs none of its own
  // (see prompt); those sequences are then read again after the key, from
  // the cursor they started at, and the art's cells come out exactly as
  // without the stop. Such a run is held back like an unfinished sequence;
  // one longer than this is let go.
  static constexpr std::size_t longest_quiet_run = 1024;
  static constexpr std::size_t no_run = static_cast<std::size_t>(-1);

  WriteResult page(std::size_t size) {
    std::size_t flushed = 0;
    for (std::size_t i = held_; i < size;) {
      if (!model_.in_sequence()) {
        unit_ = whole_unit_ = i;
        unit_cursor_ = model_.cursor();
        unit_attributes_ = model_.attributes();
        escape_held_ = false;
        touched_ = false;
      }
      // On screens of two or three rows one byte or sequence can fill the
      // page by itself (an ESC drawn as a glyph, then what follows it);
      // right after a prompt it goes on regardless, or it would stop again
      // and again at the same place.
      // Plain text inside a row and a sequence's numbers go in runs; what
      // may wrap, scroll, stop or end a sequence goes byte by byte below.
      if (!after_prompt_) {
        const std::size_t run = model_.feed_run(buffer_.data() + i, size - i);
        if (run > 0) {
          if (model_.take_touched()) quiet_from_ = no_run;  // glyphs, not a sequence's numbers
          i += run;
          continue;
        }
      }
      const bool fed = after_prompt_ ? model_.feed_after_prompt(buffer_[i]) : model_.feed(buffer_[i]);
      if (fed) {
        if (model_.take_touched()) unit_touched();
        const bool unit_done = !model_.in_sequence() || model_.restarted_sequence();
        if (model_.restarted_sequence()) {
          unit_ = i;
          escape_held_ = true;
        }
        if (unit_done) note_unit(i, after_prompt_);
        if (model_.restarted_sequence()) {
          // The new sequence is a unit of its own from its ESC (the one given
          // up was noted above: quiet if it drew nothing).
          whole_unit_ = i;
          unit_cursor_ = model_.cursor();
          unit_attributes_ = model_.attributes();
        }
        ++i;
        continue;
      }
      // The console on the screen has the attributes of the model, unless
      // the prompt goes before sequences the model has already read.
      Console::Attributes shown = model_.attributes();
      if (model_.split_at_escape()) {
        // The ESC before this byte goes out first; the prompt draws it.
        unit_ = i;
        escape_held_ = true;
      } else if (quiet_from_ != no_run && quiet_from_ < unit_) {
        // Before the sequences that only lead up to this byte.
        unit_ = quiet_from_;
        escape_held_ = quiet_after_escape_;
        model_.return_cursor(quiet_cursor_);
        shown = quiet_attributes_;
      }
      quiet_from_ = no_run;
      if (out_.write(buffer_.data() + flushed, unit_ - flushed) == WriteResult::reader_gone)
        return WriteResult::reader_gone;
      flushed = unit_;
      if (prompt(shown) == Prompted::stop) return WriteResult::reader_gone;
      model_.take_touched();
      touched_ = false;
      after_prompt_ = true;
      i = unit_;  // read again from the start of the byte or its sequence
    }
    std::size_t done = model_.in_sequence() ? unit_ : size;
    if (quiet_from_ != no_run) done = std::min(done, quiet_from_);
    if (out_.write(buffer_.data() + flushed, done - flushed) == WriteResult::reader_gone)
      return WriteResult::reader_gone;
    held_ = size - done;
    std::memmove(buffer_.data(), buffer_.data() + done, held_);
    unit_ = unit_ >= done ? unit_ - done : 0;
    whole_unit_ = whole_unit_ >= done ? whole_unit_ - done : 0;
    if (quiet_from_ != no_run) quiet_from_ -= done;
    return WriteResult::written;
  }

  // What was fed wrote, scrolled or cleared: no run of sequences that write
  // nothing goes on through it, even while its own sequence is open.
  void unit_touched() {
    touched_ = true;
    quiet_from_ = no_run;
  }

  // A byte or sequence read whole, ending at `last`: it begins or extends
  // a run of sequences (and carriage returns) that write nothing, or ends
  // the run. The first that writes after a prompt ends the prompt's grace.
  // A sequence given up for another (an ESC inside it) that drew nothing
  // goes on the run with the one after it.
  void note_unit(std::size_t last, bool after_prompt) {
    const bool touched = touched_;
    touched_ = false;
    if (touched) after_prompt_ = false;
    const uint8_t first = buffer_[whole_unit_];
    const bool quiet = !touched && !after_prompt &&
                       ((first == 0x1B && last > whole_unit_) || (first == '\r' && last == whole_unit_));
    if (!quiet) {
      quiet_from_ = no_run;
    } else if (quiet_from_ == no_run) {
      quiet_from_ = whole_unit_;
      quiet_cursor_ = unit_cursor_;
      quiet_attributes_ = unit_attributes_;
      quiet_after_escape_ = escape_held_;
    } else if (last + 1 - quiet_from_ > longest_quiet_run) {
      quiet_from_ = no_run;
    }
  }

  // "-- More --" at the start of the last row, a key, and the line end that
  // scrolls the prompt up with the page; then the cursor goes back to where
  // the text left it, so the text goes on exactly as it would have without
  // the stop. Off the last row, that is the same row of the screen, not the
  // row its text scrolled up to: the cursor is there only because of what
  // is read again after the key, sequences that lead down to the last row
  // (which the stop is for), and a move down by n from that row has to end
  // on the row the prompt's line end brought, not on the prompt's. Fixed
  // buffers: a long file stops at many prompts, and none allocates.
  //
  // The prompt stands on the row the art left on the last row, and its line
  // end scrolls in a row of that row's backgrounds (its erased stretches
  // erased again): the art goes on in a row that looks as the one the
  // prompt took did. Where the art's colours are not that row's (they
  // changed since it came in, or the page began on a row of the screen's
  // own), the prompt is written in the art's foreground on the row's
  // background (light grey or black where the two are the same, so it never
  // stands concealed), and the art's attributes are put back after it.
  Prompted prompt(const Console::Attributes& shown) {
    const Cursor at = model_.cursor();
    const int last = model_.text_rows();
    const std::vector<uint8_t>& row = model_.bottom_backgrounds();
    row_kept_.assign(row.begin(), row.end());
    const int row_background = row_kept_.front();
    const bool one_background = std::all_of(row_kept_.begin(), row_kept_.end(),
                                            [&](uint8_t b) { return b == row_background; });
    const int foreground = foreground_of(shown);
    const bool own_colours =
        !one_background || background_of(shown) != row_background || foreground == row_background;
    char before[64] = "";
    int used = 0;
    // A console still holding an ESC draws it at the next byte and reads
    // on: a cursor position first puts the prompt where it belongs all the
    // same.
    if (at.row != last || escape_held_)
      used = std::snprintf(before, sizeof before, "\x1b[%d;1H", last);
    else if (at.column != 1)
      used = std::snprintf(before, sizeof before, "\r");
    if (own_colours) {
      const int f = foreground == row_background ? (row_background == 7 ? 0 : 7) : foreground;
      used += std::snprintf(before + used, sizeof before - static_cast<std::size_t>(used), "\x1b[0;%s%s3%d;4%dm",
                            f >= 8 ? "1;" : "", shown.blink ? "5;" : "", Console::sgr_colour(f),
                            Console::sgr_colour(row_background));
    }
    // On a screen too narrow for the whole prompt, as much of it as fits
    // without wrapping: a wrapping prompt would scroll the top row away.
    const std::string_view text =
        more_prompt.substr(0, static_cast<std::size_t>(model_.text_columns() - 1));
    std::memcpy(before + used, text.data(), text.size());
    before[static_cast<std::size_t>(used) + text.size()] = '\0';
    if (!write_own(before)) return Prompted::stop;
    const KeyKind key = keys_.wait_for_key(text);
    if (key == KeyKind::interrupt) {
      if (!write_own("^C\r\n") || !put_back(own_colours, shown)) return Prompted::stop;
      outcome_ = Outcome::interrupted;
      return Prompted::stop;
    }
    if (!write_own("\r\n")) return Prompted::stop;
    // Each stretch of another background, from where it starts to the end
    // of the row, as an erase of the line would have left it.
    int column = 1;
    for (std::size_t c = 1; c < row_kept_.size(); ++c) {
      if (row_kept_[c] == row_kept_[c - 1]) continue;
      char erase[32];
      std::snprintf(erase, sizeof erase, "\x1b[%dC\x1b[4%dm\x1b[K", static_cast<int>(c) + 1 - column,
                    Console::sgr_colour(row_kept_[c]));
      if (!write_own(erase)) return Prompted::stop;
      column = static_cast<int>(c) + 1;
    }
    char after[32] = "";
    if (at.row != last)
      std::snprintf(after, sizeof after, "\x1b[%d;%dH", at.row, at.column);
    else if (at.column > 1)
      std::snprintf(after, sizeof after, "%s\x1b[%dC", column > 1 ? "\r" : "", at.column - 1);
    else if (column > 1)
      std::snprintf(after, sizeof after, "\r");
    if (!write_own(after) || !put_back(own_colours, shown)) return Prompted::stop;
    model_.all_seen();
    return key == KeyKind::no_more_keys ? Prompted::stop : Prompted::go_on;
  }

  // The pager's own bytes, to the screen and into the model.
  bool write_own(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (out_.write(bytes) == WriteResult::reader_gone) return false;
    model_.feed_own(bytes);
    return true;
  }

  // The art's attributes again, after a prompt in colours of its own.
  bool put_back(bool own_colours, const Console::Attributes& a) {
    if (!own_colours) return true;
    char sgr[32];
    std::snprintf(sgr, sizeof sgr, "\x1b[0%s%s%s%s;3%d;4%dm", a.bold ? ";1" : "", a.blink ? ";5" : "",
                  a.reverse ? ";7" : "", a.conceal ? ";8" : "", Console::sgr_colour(a.colour),
                  Console::sgr_colour(a.back));
    return write_own(sgr);
  }

  // The colours the console shows text in with these attributes (the
  // blink left out, which is no colour).
  static int foreground_of(const Console::Attributes& a) {
    if (a.conceal) return background_of(a);
    return a.reverse ? a.back : a.colour + (a.bold ? 8 : 0);
  }
  static int background_of(const Console::Attributes& a) { return a.reverse ? a.colour : a.back; }

  WriteResult stop() {
    stopped_ = true;
    return WriteResult::reader_gone;
  }

  KeySource& keys_;
  PageModel model_;
  std::vector<unsigned char> buffer_;
  std::vector<uint8_t> row_kept_;  // the prompt's row's backgrounds, while it is built again
  std::size_t held_ = 0;        // bytes of an unfinished sequence at the front of buffer_
  std::size_t unit_ = 0;        // where the byte or sequence being read began
  std::size_t whole_unit_ = 0;  // the same, before any sequence it gave up for another
  Cursor unit_cursor_{};        // the model's cursor there
  std::size_t quiet_from_ = no_run;  // where the run of sequences that write nothing began
  Cursor quiet_cursor_{};       // the model's cursor there
  Console::Attributes quiet_attributes_{};  // and the attributes
  Console::Attributes unit_attributes_{};   // the attributes at unit_
  bool quiet_after_escape_ = false;  // the output before it ends in an ESC the console holds
  bool touched_ = false;        // the byte or sequence being read wrote something
  bool escape_held_ = false;    // the output before unit_ ends in an unfinished ESC
  bool after_prompt_ = false;
  bool stopped_ = false;
};

// Extra words after a command's parameters are refused the way DOS did.
std::unique_ptr<Stage> make_stage(const Words& words, ByteSink& out, const ShellIo& io) {
  if (words.empty()) return std::make_unique<Stage>(out);
  if (same_name(words[0], "type")) {
    if (words.size() < 2) return std::make_unique<Message>(out, "Required parameter missing");
    if (words.size() > 2) return std::make_unique<Message>(out, "Too many parameters - " + words[2]);
    return std::make_unique<Type>(out, io.files, words[1]);
  }
  if (same_name(words[0], "more")) {
    if (words.size() > 1) return std::make_unique<Message>(out, "Too many parameters - " + words[1]);
    return std::make_unique<More>(out, io.keys, io.screen);
  }
  return std::make_unique<Message>(out, "Bad command or file name");
}

}  // namespace

ScreenSize screen_size_from(const char* columns, const char* lines) {
  return ScreenSize{size_from(columns, 80), size_from(lines, 25)};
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

Outcome interpret(std::string_view command_line, const ShellIo& io) {
  const std::vector<Words> words = split_pipeline(command_line);
  // Made from the end, so each stage has the next one to write into.
  std::vector<std::unique_ptr<Stage>> stages(words.size());
  for (std::size_t i = words.size(); i-- > 0;) {
    ByteSink& out = i + 1 == words.size() ? io.output : *stages[i + 1];
    stages[i] = make_stage(words[i], out, io);
  }
  // Every stage does its own part first; then a filter at the start of the
  // pipe reads the interpreter's input until it ends or nobody wants more.
  for (const std::unique_ptr<Stage>& stage : stages) stage->start();
  if (stages.front()->reads_input()) {
    std::array<char, buffer_size> buffer;
    for (;;) {
      const std::size_t got = io.input.read(buffer.data(), buffer.size());
      if (got == 0 || stages.front()->write(buffer.data(), got) == WriteResult::reader_gone) break;
    }
  }
  for (const std::unique_ptr<Stage>& stage : stages) stage->finish();
  return stages.back()->outcome();
}

}  // namespace whisker
