#include "shell/commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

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

class More : public Stage {
 public:
  More(ByteSink& out, KeySource& keys, const ScreenSize& screen)
      : Stage(out), keys_(keys), counter_(screen.columns, screen.lines - 1) {}
  bool reads_input() const override { return true; }

  WriteResult write(const void* data, std::size_t size) override {
    if (stopped_) return WriteResult::reader_gone;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t flushed = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (counter_.page_full_before(bytes[i])) {
        if (out_.write(bytes + flushed, i - flushed) == WriteResult::reader_gone) return stop();
        flushed = i;
        if (out_.write("-- More --") == WriteResult::reader_gone) return stop();
        const KeyKind key = keys_.wait_for_key();
        if (key == KeyKind::interrupt) {
          out_.write("^C\r\n");
          outcome_ = Outcome::interrupted;
          return stop();
        }
        if (out_.write(line_end) == WriteResult::reader_gone) return stop();
        if (key == KeyKind::no_more_keys) return stop();
        counter_.start_new_page();
      }
      counter_.advance(bytes[i]);
    }
    if (out_.write(bytes + flushed, size - flushed) == WriteResult::reader_gone) return stop();
    return WriteResult::written;
  }

 private:
  WriteResult stop() {
    stopped_ = true;
    return WriteResult::reader_gone;
  }

  KeySource& keys_;
  PageCounter counter_;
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
  return stages.back()->outcome();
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
