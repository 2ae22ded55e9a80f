// The console loop of run_command and line input on their narrow
// interfaces: a Display, scripted keys and a stand-in runner; no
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
#include "services/show_keys.h"
#include "tests/screen_reader.h"

namespace whisker {
namespace {

using testing::read_row;
using testing::trim_right;

// Keys typed ahead, and what the loop asked of the keyboard.
class ScriptedKeys : public ShowKeys {
 public:
  explicit ScriptedKeys(std::vector<Key> keys = {}) : keys_(keys.begin(), keys.end()) {}
  bool take_key(Key& key) override {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
  }
  void key_wanted(WaitKind kind, std::string_view prompt, Look look) override {
    ++looks;
    waits.push_back({kind, std::string(prompt), look});
    if (keys_.empty() && !later.empty()) {
      keys_.push_back(later.front());
      later.erase(later.begin());
    }
  }
  void wait_ends() override { ++ends; }
  void bell() override { ++bells; }
  void command_idle(int64_t quiet_wall_ns) override { idles.push_back(quiet_wall_ns); }

  struct Asked {
    WaitKind kind;
    std::string prompt;
    Look look;
    bool operator==(const Asked&) const = default;
  };
  std::vector<Key> later;  // typed one per look, once the buffer is empty
  int looks = 0, bells = 0, ends = 0;
  std::vector<Asked> waits;
  std::vector<int64_t> idles;

 private:
  std::deque<Key> keys_;
};

TEST(CommandConsole, KeysAsACommandReadsThemCtrlCCountedApart) {
  VirtualClock clock;
  Display display(clock);
  ScriptedKeys keys({{'a', 0}, {key_code::ctrl_c, 0}, {0, 0x48}, {key_code::enter, 0}, {key_code::ctrl_c, 0}});
  CommandConsole console(display, keys);
  std::string bytes = "x";
  EXPECT_EQ(console.take_keys(bytes), 2);
  EXPECT_EQ(bytes, std::string("xa\0\x48\r", 5));
  EXPECT_EQ(console.take_keys(bytes), 0);
  EXPECT_EQ(bytes.size(), 5u);
}

TEST(CommandConsole, PrintsThroughTheConsoleRulesAndPassesTheRestToTheKeys) {
  VirtualClock clock;
  Display display(clock);
  display.set_mode(12);
  ScriptedKeys keys;
  CommandConsole console(display, keys);
  EXPECT_EQ(console.columns(), 80);
  EXPECT_EQ(console.rows(), 30);
  const int64_t before = clock.now();
  console.print("one\r\ntw\ao\x1b[2;10Hx");
  EXPECT_GT(clock.now(), before);  // the characters' time
  EXPECT_EQ(trim_right(read_row(display, 1)), "one");
  EXPECT_EQ(trim_right(read_row(display, 2)), "two      x");
  EXPECT_EQ(keys.bells, 1);
  console.idle(123);
  console.key_wanted(WaitKind::pager, "-- More --", Look::poll);
  console.key_wanted(WaitKind::key, "", Look::said);
  EXPECT_EQ(keys.idles, std::vector<int64_t>{123});
  const std::vector<ScriptedKeys::Asked> asked = {{WaitKind::pager, "-- More --", Look::poll},
                                                  {WaitKind::key, "", Look::said}};
  EXPECT_EQ(keys.waits, asked);
}

TEST(CommandConsole, AKeyTakenEndsTheWaitAndSoDoesTheCommandsEnd) {
  VirtualClock clock;
  Display display(clock);
  ScriptedKeys keys;
  CommandConsole console(display, keys);
  std::string bytes;
  console.take_keys(bytes);  // nothing typed: no wait ended
  EXPECT_EQ(keys.ends, 0);
  keys.later.push_back({'x', 0});
  console.key_wanted(WaitKind::pager, "-- More --", Look::said);
  EXPECT_EQ(console.take_keys(bytes), 0);
  EXPECT_EQ(bytes, "x");
  EXPECT_EQ(keys.ends, 1);
  // Ctrl+C alone is a key taken too.
  keys.later.push_back({key_code::ctrl_c, 0});
  console.key_wanted(WaitKind::pager, "-- More --", Look::said);
  EXPECT_EQ(console.take_keys(bytes), 1);
  EXPECT_EQ(keys.ends, 2);

  // A command that ends (however it went) leaves no wait behind.
  struct Quiet : CommandRunner {
    Result result;
    explicit Quiet(Result r) : result(r) {}
    Result run(std::string_view, CommandConsole&) override { return result; }
  };
  Quiet ran(CommandRunner::Result::ran), refused(CommandRunner::Result::cannot_start);
  run_command_line(ran, display, keys, "type x");
  EXPECT_EQ(keys.ends, 3);
  EXPECT_THROW(run_command_line(refused, display, keys, "type x"), RunTimeError);
  EXPECT_EQ(keys.ends, 4);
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
    ScriptedKeys keys;
    StandInRunner runner(c.result, c.printed);
    int error = 0;
    try {
      run_command_line(runner, display, keys, c.command);
    } catch (const RunTimeError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error) << c.command.size();
    EXPECT_EQ(runner.commands.size(), c.reached ? 1u : 0u) << c.command.size();
    EXPECT_EQ(display.cursor(), c.after) << c.command.size();
  }
}

TEST(LineInput, TakesTheDisplayAndTheKeysAlone) {
  VirtualClock clock;
  Display display(clock);
  ScriptedKeys keys;
  // "1x", Enter: redo; then Backspace over a typo and " 7 ", Enter.
  for (const uint8_t k : std::initializer_list<uint8_t>{'1', 'x', key_code::enter, '8', key_code::backspace, ' ', '7',
                                                       ' ', key_code::enter})
    keys.later.push_back({k, 0});
  EXPECT_EQ(read_number_answer(display, keys, "n", "how many n?"), 7.0f);
  EXPECT_EQ(trim_right(read_row(display, 1)), "n? 1x");
  EXPECT_EQ(trim_right(read_row(display, 2)), "Redo from start");
  EXPECT_EQ(trim_right(read_row(display, 3)), "n?  7");
  // Every key came through a look, as the show's own waits take them, each
  // a look of the one line wait with its question, through the redo too.
  EXPECT_EQ(keys.looks, 9);
  for (const ScriptedKeys::Asked& a : keys.waits)
    EXPECT_EQ(a, (ScriptedKeys::Asked{WaitKind::line, "how many n?", Look::poll}));
  // The line is the caller's to end (the services end it once answered).
  EXPECT_EQ(keys.ends, 0);
}

}  // namespace
}  // namespace whisker
