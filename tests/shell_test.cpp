// The interpreter as a library: interpret() on byte streams in memory, the
// way the in-process runner and whisker-cmd both call it. What a pipe of
// stages does when each writes straight into the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/commands.h"

namespace whisker {
namespace {

class Text : public ByteSource {
 public:
  explicit Text(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(void* data, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(data, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Keeps what is written; after `limit` bytes it is a reader that has gone.
class Screen : public ByteSink {
 public:
  explicit Screen(std::size_t limit = std::string::npos) : limit_(limit) {}
  using ByteSink::write;
  WriteResult write(const void* data, std::size_t size) override {
    if (text.size() + size > limit_) return WriteResult::reader_gone;
    text.append(static_cast<const char*>(data), size);
    return WriteResult::written;
  }
  std::string text;

 private:
  std::size_t limit_;
};

class Keys : public KeySource {
 public:
  explicit Keys(std::vector<KeyKind> keys) : keys_(std::move(keys)) {}
  KeyKind wait_for_key(std::string_view prompt) override {
    ++waits;
    prompts.emplace_back(prompt);
    if (next_ == keys_.size()) return KeyKind::no_more_keys;
    return keys_[next_++];
  }
  int waits = 0;
  std::vector<std::string> prompts;  // what each wait said was on the screen

 private:
  std::vector<KeyKind> keys_;
  std::size_t next_ = 0;
};

class Files : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open(const std::string& name) override {
    const auto f = files.find(name);
    return f == files.end() ? nullptr : std::make_unique<Text>(f->second);
  }
  std::map<std::string, std::string> files;
};

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

struct Ran {
  Outcome outcome;
  std::string screen;
  int waits;
  std::vector<std::string> prompts;
};

Ran run(const std::string& line, Files& files, std::vector<KeyKind> keys = {}, std::string input = {},
        std::size_t screen_limit = std::string::npos, ScreenSize size = ScreenSize{80, 25}) {
  Text in(std::move(input));
  Screen out(screen_limit);
  Keys k(std::move(keys));
  const Outcome o = interpret(line, ShellIo{in, out, k, files, size});
  return {o, out.text, k.waits, k.prompts};
}

TEST(Shell, PipesAndMessages) {
  Files files;
  files.files = {{"a", "alpha\r\n"}, {"b", "beta\r\n"}, {"art", "art\r\n\x1a" "SAUCE"}};
  struct Case {
    std::string line;
    Outcome outcome;
    std::string screen;
  };
  const Case cases[] = {
      {"type a", Outcome::done, "alpha\r\n"},
      {"TYPE\ta", Outcome::done, "alpha\r\n"},
      {"type art", Outcome::done, "art\r\n"},
      {"type a | more", Outcome::done, "alpha\r\n"},
      // A stage that reads nothing takes nothing from the one before it.
      {"type a | type b", Outcome::done, "beta\r\n"},
      // Messages go where the stage writes: through the pipe.
      {"type c | more", Outcome::done, "File not found - c\r\n"},
      {"dir | more", Outcome::done, "Bad command or file name\r\n"},
      {"type a | dir", Outcome::failed, "Bad command or file name\r\n"},
      {"more x", Outcome::failed, "Too many parameters - x\r\n"},
      {"type", Outcome::failed, "Required parameter missing\r\n"},
      {"type a b", Outcome::failed, "Too many parameters - b\r\n"},
      {"", Outcome::done, ""},
      {"type a |", Outcome::done, ""},
  };
  for (const Case& c : cases) {
    const Ran r = run(c.line, files);
    EXPECT_EQ(r.outcome, c.outcome) << c.line;
    EXPECT_EQ(r.screen, c.screen) << c.line;
    EXPECT_EQ(r.waits, 0) << c.line;
  }
}

TEST(Shell, MorePagesWaitsAndStops) {
  Files files;
  files.files = {{"long", lines(1, 60)}};
  const std::string page1 = lines(1, 24), page2 = lines(25, 48), rest = lines(49, 60);
  const std::string prompt = "-- More --";
  struct Case {
    std::string what;
    std::vector<KeyKind> keys;
    Outcome outcome;
    std::string screen;
  };
  const Case cases[] = {
      {"two keys", {KeyKind::ordinary, KeyKind::ordinary}, Outcome::done,
       page1 + prompt + "\r\n" + page2 + prompt + "\r\n" + rest},
      {"Ctrl+C at the second page", {KeyKind::ordinary, KeyKind::interrupt}, Outcome::interrupted,
       page1 + prompt + "\r\n" + page2 + prompt + "^C\r\n"},
      {"the keys end", {KeyKind::ordinary}, Outcome::done, page1 + prompt + "\r\n" + page2 + prompt + "\r\n"},
  };
  for (const Case& c : cases) {
    const Ran r = run("type long | more", files, c.keys);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_EQ(r.screen, c.screen) << c.what;
  }
}

// On a screen of two rows a lone ESC's glyph and the line feed after it
// each scroll a row: the glyph wraps "abcdefgh" up and the line feed would
// then take that row off unseen. The page stops between the two, and the
// prompt's cursor position draws the ESC the console still holds; stopped
// before the ESC instead, the pair went on unchecked after the prompt and
// scrolled the ESC's row away.
TEST(Shell, MoreStopsBetweenALoneEscapesGlyphAndTheByteAfterIt) {
  Files files;
  files.files = {{"art", "abcdefgh\x1b\nz"}};
  const Ran r = run("type art | more", files, {KeyKind::ordinary}, {}, std::string::npos, ScreenSize{9, 2});
  EXPECT_EQ(r.outcome, Outcome::done);
  EXPECT_EQ(r.waits, 1);
  EXPECT_EQ(r.screen, "abcdefgh\x1b\x1b[2;1H-- More \r\n\nz");
  // The wait says what the screen shows: the prompt as far as it fits.
  EXPECT_EQ(r.prompts, std::vector<std::string>{"-- More "});
}

TEST(Shell, AFilterFirstReadsTheInputAndAGoneReaderStopsEveryStage) {
  Files files;
  files.files = {{"long", lines(1, 60)}};
  // "more" alone pages its standard input.
  Ran r = run("more", files, {KeyKind::ordinary}, lines(1, 30));
  EXPECT_EQ(r.screen, lines(1, 24) + "-- More --\r\n" + lines(25, 30));
  EXPECT_EQ(r.prompts, std::vector<std::string>{"-- More --"});
  // The screen stops taking bytes: type and more both stop at once, with no
  // error and no wait for a key.
  for (const std::string line : {"type long", "type long | more"}) {
    r = run(line, files, {}, {}, 100);
    EXPECT_EQ(r.outcome, Outcome::done) << line;
    EXPECT_TRUE(r.screen.empty()) << line;  // the first chunk was already too much
    EXPECT_EQ(r.waits, 0) << line;
  }
}

TEST(Shell, ScreenSizeFromTheEnvironmentText) {
  struct Case {
    const char *columns, *lines;
    int want_columns, want_lines;
  };
  for (const Case c : {Case{nullptr, nullptr, 80, 25}, Case{"40", "30", 40, 30}, Case{"", "x", 80, 25},
                       Case{"1", "5000", 2, 1000}, Case{"-3", "25 ", 80, 25}}) {
    const ScreenSize s = screen_size_from(c.columns, c.lines);
    EXPECT_EQ(s.columns, c.want_columns) << (c.columns ? c.columns : "(unset)");
    EXPECT_EQ(s.lines, c.want_lines) << (c.lines ? c.lines : "(unset)");
  }
}

}  // namespace
}  // namespace whisker
