#pragma once
// The services as the scenes call them. This is the one place that sees
// every call a scene makes: it writes the trace line, applies the error trap
// and keeps the scene number. What a service does inside (the steps of a
// pause, the echo of line input) adds no line of its own.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "services/clock.h"
#include "services/errors.h"
#include "services/display.h"
#include "services/host.h"
#include "services/keyboard.h"
#include "services/music_player.h"
#include "services/random.h"
#include "services/show_keys.h"

namespace whisker {

using Opt = std::optional<int>;
inline constexpr Opt omitted{};

class Services : private ClockListener, private ToneListener, private ShowKeys {
 public:
  explicit Services(Host& host);
  ~Services() override;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Screen.
  void set_mode(int mode, Opt colour_switch = omitted, Opt active_page = omitted, Opt visual_page = omitted);
  void clear_screen();
  void set_colour(int foreground);
  void move_cursor(Opt row, Opt column = omitted);
  void print_text(std::string_view text, bool end_line);
  void tab_to(int column);
  void copy_page(int source, int destination);
  void draw_line(float x1, float y1, float x2, float y2, int colour, int style = 0xFFFF);
  void draw_circle(float x, float y, float radius, int colour);

  // Numbers and time.
  float time_of_day();
  void seed_random(double value);
  float next_random();

  // Sound.
  void play_music(std::string_view text);

  // Pacing.
  void counting_pause(int steps);
  void short_pause();

  // Keyboard, line input, commands and the end.
  std::string poll_key();
  float input_number(std::string_view prompt);
  std::string input_text(std::string_view prompt);
  void run_command(std::string_view command);
  void ignore_errors();
  [[noreturn]] void end_program();

  // The show's bookkeeping. The scene is kept by reference: one of the
  // show's list (or a test's own, that outlives the services).
  void begin_scene(const SceneInfo& scene);
  const SceneInfo& scene() const { return *scene_; }
  bool errors_ignored() const { return trap_; }
  // The untrapped-error report; ends the program.
  [[noreturn]] void report_error(const RunTimeError& error);

  Display& display() { return display_; }
  VirtualClock& clock() { return clock_; }
  Keyboard& keyboard() { return keyboard_; }

 private:
  class Call;
  void on_music_tick(int64_t t_ns) override;
  void on_refresh(int64_t t_ns) override;
  void tone_started(int64_t t_ns, int frequency, int ticks) override;
  void sound_stopped(int64_t t_ns) override;
  // What line input and a running command use of the keyboard.
  bool take_key(Key& key) override;
  void key_wanted(WaitKind kind, std::string_view prompt, Look look) override;
  void wait_ends() override;
  void bell() override;
  void command_idle(int64_t quiet_wall_ns) override;
  void command_runs() override;
  // A question asked on the row where the cursor stands: what was printed
  // there since the cursor was placed, then the prompt and its "?".
  std::string question(std::string_view prompt) const;

  Host& host_;
  VirtualClock clock_;
  Display display_;
  Keyboard keyboard_;
  Random random_;
  MusicPlayer music_;
  std::FILE* trace_ = nullptr;
  std::string pending_lines_;  // lines raised during a call, written after it
  std::string trace_line_;     // the line being made (its buffer kept)
  Call* current_call_ = nullptr;
  const SceneInfo* scene_ = &no_scene;
  // What print_text put on the cursor's row since the cursor was last
  // placed: the text a wait on that row is asked with ("[-Slam a key-]",
  // the menu's question).
  std::string row_text_;
  bool wait_told_ = false;  // the host was told of a wait that is not over
  bool trap_ = false;
  uint32_t calls_ = 0;
  int64_t beep_until_ = -1;
};

// Trace formatting, shared with tests.
std::string trace_text(std::string_view text);
std::string trace_number(double value);

}  // namespace whisker
