// The console loop of run_command and line input on their narrow
// interfaces: a Display, a scripted Terminal and a stand-in runner; no
// Services, no host, no process.
#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "services/command.h"
#include "services/display.h"
#include "services/errors.h"
#include "services/line_input.h"
#include "services/terminal.h"
#include "tests/screen_reader.h"

namespace whisker {
namespace {

using testing::read_row;
using testing::trim_right;

// Keys typed ahead, and what the loop asked of the keyboard.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(std::vector<Key> keys = {}) : keys_(keys.begin(), keys.end()) {}
  bool take_key(Key& key) override {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
  }
  void look_for_key() override {
    ++looks;
    if (keys_.empty() && !later.empty()) {
      keys_.push_back(later.front());
      later.erase(later.begin());
    }
  }
  void bell() override { ++bells; }
  void command_idle(int64_t quiet_wall_ns) override { idles.push_back(quiet_wall_ns); }

  std::vector<Key> later;  // typed one per look, once the buffer is empty
  int looks = 0, bells = 0;
  std::vector<int64_t> idles;

 private:
  std::deque<Key> keys_;
};

TEST(CommandConsole, KeysAsACommandReadsThemCtrlCCountedApart) {
  VirtualClock clock;
  Display display(clock);
  ScriptedTerminal terminal({{'a', 0}, {key_code::ctrl_c, 0}, {0, 0x48}, {key_code::enter, 0}, {key_code::ctrl_c, 0}});
  CommandConsole console(display, terminal);
  std::string bytes = "x";
  EXPECT_EQ(console.take_keys(bytes), 2);
  EXPECT_EQ(bytes, std::string("xa\0\x48\r", 5));
  EXPECT_EQ(console.take_keys(bytes), 0);
  EXPECT_EQ(bytes.size(), 5u);
}

TEST(CommandConsole, PrintsThroughTheConsoleRulesAndPassesTheRestToTheTerminal) {
  VirtualClock clock;
  Display display(clock);
  display.set_mode(12);
  ScriptedTerminal terminal;
  CommandConsole console(display, terminal);
  EXPECT_EQ(console.columns(), 80);
  EXPECT_EQ(console.rows(), 30);
  const int64_t before = clock.now();
  console.print("one\r\ntw\ao\x1b[2;10Hx");
  EXPECT_GT(clock.now(), before);  // the characters' time
  EXPECT_EQ(trim_right(read_row(display, 1)), "one");
  EXPECT_EQ(trim_right(read_row(display, 2)), "two      x");
  EXPECT_EQ(terminal.bells, 1);
  console.idle(123);
  console.wait_for_key();
  EXPECT_EQ(terminal.idles, std::vector<int64_t>{123});
  EXPECT_EQ(terminal.looks, 1);
}

// A runner that only says how it went, after printing `text`.
class StandInRunner : public CommandRunner {
 public:
  StandInRunner(Result result, std::string text) : result_(result), text_(std::move(text)) {}
  Result run(std::string_view command, CommandConsole& console) override {
    commands.emplace_back(command);
    console.print(text_);
    return result_;
  }
  std::vector<std::string> commands;

 private:
  Result result_;
  std::string text_;
};

TEST(RunCommandLine, RefusalsAndTheLineEndBelowTheWindow) {
  struct Case {
    std::string command;
    CommandRunner::Result result;
    std::string printed;
    int error;      // 0: none
    bool reached;   // the runner was asked
    Cursor after;
  };
  const Case cases[] = {
      {std::string(125, 'x'), CommandRunner::Result::ran, "", illegal_function_call, false, {1, 1}},
      {std::string(124, 'x'), CommandRunner::Result::ran, "ok", 0, true, {1, 3}},
      {"type", CommandRunner::Result::cannot_start, "", illegal_function_call, true, {1, 1}},
      {"type", CommandRunner::Result::out_of_memory, "", out_of_memory, true, {1, 1}},
      // Left on row 25, below the 24-row text window: a line end follows.
      {"type", CommandRunner::Result::ran, "\x1b[25;1Hlast", 0, true, {24, 1}},
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    Display display(clock);
    ScriptedTerminal terminal;
    StandInRunner runner(c.result, c.printed);
    int error = 0;
    try {
      run_command_line(runner, display, terminal, c.command);
    } catch (const RunTimeError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error) << c.command.size();
    EXPECT_EQ(runner.commands.size(), c.reached ? 1u : 0u) << c.command.size();
    EXPECT_EQ(display.cursor(), c.after) << c.command.size();
  }
}

TEST(LineInput, TakesTheDisplayAndATerminalAlone) {
  VirtualClock clock;
  Display display(clock);
  ScriptedTerminal terminal;
  // "1x", Enter: redo; then Backspace over a typo and " 7 ", Enter.
  for (const uint8_t k : std::initializer_list<uint8_t>{'1', 'x', key_code::enter, '8', key_code::backspace, ' ', '7',
                                                       ' ', key_code::enter})
    terminal.later.push_back({k, 0});
  EXPECT_EQ(read_number_answer(display, terminal, "n"), 7.0f);
  EXPECT_EQ(trim_right(read_row(display, 1)), "n? 1x");
  EXPECT_EQ(trim_right(read_row(display, 2)), "Redo from start");
  EXPECT_EQ(trim_right(read_row(display, 3)), "n?  7");
  // Every key came through a look, as the show's own waits take them.
  EXPECT_EQ(terminal.looks, 9);
}

}  // namespace
}  // namespace whisker
