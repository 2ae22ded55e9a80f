/*
 * Carries out the scenes' service calls by passing them to the display, music, keyboard, random
 * generator, clock and host, and records them as tab-separated trace lines. A traced service puts
 * a Call on its stack, fills in its arguments if a trace is open, does the work, and the Call's
 * destructor writes the line. Work that can be refused goes through Call::run, which applies the
 * error trap. Charging the clock is how time passes; its ticks and refreshes come back through the
 * listener methods, even in the middle of a call, so tones starting then are held in
 * pending_lines_ until the outermost call has written its line.
 */
#include "services/services.h"

#include <charconv>
#include <cinttypes>

#include "services/command.h"
#include "services/costs.h"
#include "services/errors.h"
#include "services/line_input.h"
#include "services/numeric.h"

namespace whisker {

std::string trace_text(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b > 0x7E || b == '"' || b == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", b);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Exact digits show the single a scene really passed: 0.1f is written as
// 0.100000001490116119384765625.
std::string trace_number(double value) { return exact_decimal(value); }

namespace {
std::string opt_arg(Opt v) { return v ? std::to_string(*v) : std::string("-"); }

// A 64-bit value takes at most 20 characters with its sign, so the buffer cannot run out; to_chars
// writes no terminator, hence the append up to r.ptr.
void append_number(std::string& out, int64_t v) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

// "row:column" and the line's end.
void append_cursor(std::string& out, Cursor c) {
  append_number(out, c.row);
  out += ':';
  append_number(out, c.column);
  out += '\n';
}
}  // namespace

// One traced call: remembers when it began, collects its arguments and
// result, and writes its line when it ends, followed by any lines (tones)
// that arose while it ran.
class Services::Call {
 public:
  // Links itself in as the current call and keeps the previous one, so calls nest like the scopes
  // they live in. Only the pointer to op is kept, so it must outlive the call; the callers pass
  // literals.
  Call(Services& s, const char* op) : s_(s), op_(op), start_(s.clock_.now()), outer_(s.current_call_) {
    s_.current_call_ = this;
    // Counted with or without a trace, because report_error shows this number.
    ++s_.calls_;
  }
  ~Call() {
    s_.current_call_ = outer_;
    if (!s_.trace_) return;
    // Made by hand and written in one go: a recording has thousands of
    // lines, and printf's parsing of its format was most of their cost.
    std::string& line = s_.trace_line_;
    line.clear();
    append_number(line, start_);
    line += '\t';
    // The start time was taken on entry, but the scene and the cursor are read here, as the call
    // left them.
    append_number(line, s_.scene_->number);
    line += '\t';
    line += op_;
    line += '\t';
    line += args;
    line += '\t';
    line += result;
    line += '\t';
    append_cursor(line, s_.display_.cursor());
    // An inner call leaves the tones waiting, so they follow the outermost call's line.
    if (!outer_ && !s_.pending_lines_.empty()) {
      line += s_.pending_lines_;
      s_.pending_lines_.clear();
    }
    std::fwrite(line.data(), 1, line.size(), s_.trace_);
  }
  bool tracing() const { return s_.trace_ != nullptr; }

  // Runs the service; a refused call is recorded, then skipped under the
  // trap or passed up to the show.
  template <class F>
  void run(F&& body) {
    // Only RunTimeError is handled here. The result is set before the rethrow, so the destructor
    // still writes the refused call's line, such as "error 5", while the exception travels up.
    try {
      body();
    } catch (const RunTimeError& e) {
      result = "error " + std::to_string(e.code());
      if (!s_.trap_) throw;
    }
  }

  std::string args;
  std::string result = "ok";

 private:
  Services& s_;
  const char* op_;
  int64_t start_;
  Call* outer_;
};

// The display and the music player are built on clock_, so clock_ must stay declared before them
// in the class.
Services::Services(Host& host) : host_(host), display_(clock_), music_(clock_) {
  trace_ = host_.trace();
  clock_.set_listener(this);
  music_.set_listener(this);
  if (trace_) std::fputs("time_ns\tscene\top\targs\tresult\tcursor\n", trace_);
}

// Detached before the members are destroyed, so the clock cannot call back into an object that is
// going away.
Services::~Services() { clock_.set_listener(nullptr); }

void Services::on_music_tick(int64_t t_ns) { music_.tick(t_ns); }

// The host hears the tone whether or not a trace is written.
void Services::tone_started(int64_t t_ns, int frequency, int ticks) {
  host_.speaker(t_ns, frequency);
  if (!trace_) return;
  // A tone that starts during a call is listed after that call's line.
  std::string line;
  std::string& out = current_call_ ? pending_lines_ : line;
  append_number(out, t_ns);
  out += '\t';
  append_number(out, scene_->number);
  out += "\ttone\t";
  append_number(out, frequency);
  out += ' ';
  append_number(out, ticks);
  out += "\tok\t";
  append_cursor(out, display_.cursor());
  if (!current_call_) std::fwrite(line.data(), 1, line.size(), trace_);
}

void Services::sound_stopped(int64_t t_ns) { host_.speaker(t_ns, 0); }

void Services::play_music(std::string_view text) {
  Call c(*this, "play_music");
  if (c.tracing()) c.args = trace_text(text);
  c.run([&] { music_.play_music(text); });
}

void Services::on_refresh(int64_t t_ns) {
  // beep_until_ is -1 when no beep sounds. The end is only noticed at a refresh, but the host is
  // given the time it was due, not the later refresh time.
  if (beep_until_ >= 0 && t_ns >= beep_until_) {
    host_.speaker(beep_until_, 0);
    beep_until_ = -1;
  }
  display_.vertical_refresh();
  host_.refresh(t_ns, display_);
}

bool Services::take_key(Key& key) { return keyboard_.pop(key); }

void Services::key_wanted(WaitKind kind, std::string_view prompt, Look look) {
  // A poll is paid for even when a key is already waiting; the host's pause and its notice come
  // only with an empty buffer.
  if (look == Look::poll) clock_.charge(cost::poll_key_ns);
  if (!keyboard_.empty()) return;
  if (const int64_t pause = host_.key_pause()) clock_.charge(pause);
  wait_told_ = true;
  host_.key_wanted(keyboard_, Wait{kind, prompt, *scene_});
}

void Services::wait_ends() {
  // The flag pairs one wait_ends with the waits told since the last, however many polls repeated
  // them, and makes this harmless when the key was there at once.
  if (!wait_told_) return;
  wait_told_ = false;
  host_.wait_ends();
}

std::string Services::question(std::string_view prompt) const {
  std::string q = row_text_;
  q += prompt;
  q += '?';
  return q;
}

void Services::bell() {
  // The console driver's bell: about a tenth of a second near 800 Hz.
  host_.speaker(clock_.now(), 800);
  beep_until_ = clock_.now() + 100'000'000;
}

void Services::command_runs() { host_.command_runs(keyboard_); }

void Services::command_idle(int64_t quiet_wall_ns) {
  clock_.charge(host_.command_idle(keyboard_, *scene_, quiet_wall_ns));
}

void Services::set_mode(int mode, Opt colour_switch, Opt active_page, Opt visual_page) {
  Call c(*this, "set_mode");
  if (c.tracing())
    c.args = std::to_string(mode) + ' ' + opt_arg(colour_switch) + ' ' + opt_arg(active_page) + ' ' +
             opt_arg(visual_page);
  // Cleared outside run, so the row's text is forgotten even when the mode is refused.
  row_text_.clear();
  c.run([&] { display_.set_mode(mode, colour_switch, active_page, visual_page); });
}

void Services::clear_screen() {
  Call c(*this, "clear_screen");
  row_text_.clear();
  c.run([&] { display_.clear_screen(); });
}

void Services::set_colour(int foreground) {
  Call c(*this, "set_colour");
  if (c.tracing()) c.args = std::to_string(foreground);
  c.run([&] { display_.set_colour(foreground); });
}

void Services::move_cursor(Opt row, Opt column) {
  Call c(*this, "move_cursor");
  if (c.tracing()) c.args = opt_arg(row) + ' ' + opt_arg(column);
  row_text_.clear();
  c.run([&] { display_.move_cursor(row, column); });
}

void Services::print_text(std::string_view text, bool end_line) {
  Call c(*this, "print_text");
  if (c.tracing()) c.args = trace_text(text) + (end_line ? " true" : " false");
  // row_text_ changes only after the display has accepted the text, so a refused print leaves it
  // alone. Printing "Your " and then asking with the prompt "name" makes the question "Your
  // name?".
  c.run([&] {
    display_.print_text(text, end_line);
    if (end_line)
      row_text_.clear();
    else
      row_text_ += text;
  });
}

void Services::tab_to(int column) {
  Call c(*this, "tab_to");
  if (c.tracing()) c.args = std::to_string(column);
  row_text_.clear();
  c.run([&] { display_.tab_to(column); });
}

void Services::copy_page(int source, int destination) {
  Call c(*this, "copy_page");
  if (c.tracing()) c.args = std::to_string(source) + ' ' + std::to_string(destination);
  c.run([&] { display_.copy_page(source, destination); });
}

void Services::draw_line(float x1, float y1, float x2, float y2, int colour, int style) {
  Call c(*this, "draw_line");
  if (c.tracing())
    c.args = trace_number(x1) + ' ' + trace_number(y1) + ' ' + trace_number(x2) + ' ' + trace_number(y2) + ' ' +
             std::to_string(colour) + ' ' + std::to_string(style);
  c.run([&] { display_.draw_line(x1, y1, x2, y2, colour, style); });
}

void Services::draw_circle(float x, float y, float radius, int colour) {
  Call c(*this, "draw_circle");
  if (c.tracing())
    c.args = trace_number(x) + ' ' + trace_number(y) + ' ' + trace_number(radius) + ' ' + std::to_string(colour);
  c.run([&] { display_.draw_circle(x, y, radius, colour); });
}

float Services::time_of_day() {
  Call c(*this, "time_of_day");
  const TimeOfDay t = host_.time_of_day();
  const float v = time_of_day_from(t.hours, t.minutes, t.seconds, t.hundredths);
  if (c.tracing()) c.result = trace_number(v);
  return v;
}

// The seed replaces only part of the generator's state, so the same value can give another
// sequence after different earlier draws.
void Services::seed_random(double value) {
  Call c(*this, "seed_random");
  if (c.tracing()) c.args = trace_number(value);
  random_.seed(value);
}

float Services::next_random() {
  Call c(*this, "next_random");
  const float v = random_.next();
  if (c.tracing()) c.result = trace_number(v);
  return v;
}

void Services::counting_pause(int steps) {
  Call c(*this, "counting_pause");
  if (c.tracing()) c.args = std::to_string(steps);
  // A pause reads no clock and draws nothing; its length is its steps.
  clock_.charge(cost::counting_step_ns * steps);
}

void Services::short_pause() {
  Call c(*this, "short_pause");
  clock_.charge(cost::counting_step_ns * 1000);
}

std::string Services::poll_key() {
  Call c(*this, "poll_key");
  // A poll is one look of a wait for any key, asked with what stands on
  // the row (the show polls until a key comes).
  key_wanted(WaitKind::key, row_text_, Look::poll);
  Key k;
  std::string text;
  // Without a key the text stays empty and the wait stays open, so the host sees a run of polls as
  // one wait.
  if (keyboard_.pop(k)) {
    text = k.text();
    wait_ends();
  }
  if (c.tracing()) c.result = trace_text(text);
  return text;
}

float Services::input_number(std::string_view prompt) {
  Call c(*this, "input_number");
  if (c.tracing()) c.args = trace_text(prompt);
  float v = 0;
  // The question is built from row_text_ before it is cleared below. If the trap swallows an
  // error, v is still 0 and that is the answer returned.
  c.run([&] { v = read_number_answer(display_, *this, prompt, question(prompt)); });
  wait_ends();
  row_text_.clear();
  if (c.tracing()) c.result = trace_number(v);
  return v;
}

std::string Services::input_text(std::string_view prompt) {
  Call c(*this, "input_text");
  if (c.tracing()) c.args = trace_text(prompt);
  std::string v;
  c.run([&] { v = read_text_answer(display_, *this, prompt, question(prompt)); });
  wait_ends();
  row_text_.clear();
  if (c.tracing()) c.result = trace_text(v);
  return v;
}

void Services::run_command(std::string_view command) {
  Call c(*this, "run_command");
  if (c.tracing()) c.args = trace_text(command);
  // The command gets the display for its output and this object, as ShowKeys, for its keys, bell
  // and idling.
  c.run([&] { run_command_line(host_.command_runner(), display_, *this, command); });
}

void Services::ignore_errors() {
  Call c(*this, "ignore_errors");
  // Nothing here sets the trap back, so it holds for the rest of the program.
  trap_ = true;
}

void Services::begin_scene(const SceneInfo& scene) {
  // The host is told while scene_ still names the previous scene. Only the pointer is kept, so the
  // scene must outlive its use here.
  host_.scene_begins(scene, display_);
  scene_ = &scene;
}

void Services::end_program() {
  // Told before the mode is touched, so the host still gets the display with the show's last
  // picture.
  host_.program_ends(display_);
  {
    // The inner block ends this Call, and so writes its line, before ProgramEnded is thrown. The
    // display is called directly, so no set_mode line appears.
    Call c(*this, "end_program");
    // Back to the screen the program was started on: a different mode is
    // switched back (and so cleared); the same mode only gets its pages back.
    if (display_.mode().mode != 0)
      display_.set_mode(0);
    else
      display_.set_mode(0, omitted, 0, 0);
  }
  throw ProgramEnded{exit_status::ended};
}

// Prints straight to the display, so the report adds no print_text lines to the trace.
void Services::report_error(const RunTimeError& error) {
  // The old runtime's report: the message and where it happened, then a key
  // back to the system. Nothing in the show can trap this any more.
  const TextFlow flow = display_.print_flow();
  if (display_.cursor().column != 1) display_.line_end(flow, display_.foreground(), display_.background());
  char where[64];
  // The address is made up from the scene and the call count: scene 3 after 70000 calls gives
  // 1300:1170, as 70000 & 0xFFFF is 4464.
  std::snprintf(where, sizeof where, " at address %04X:%04X", 0x1000u + static_cast<unsigned>(scene_->number) * 0x100u,
                calls_ & 0xFFFFu);
  const std::string line = std::string(error.what()) + " in " + "module " + "WHISKER" + where;
  display_.print_text(line, true);
  constexpr std::string_view any_key = "Hit any key to return to system";
  display_.print_text(any_key, true);
  clock_.charge(cost::counting_step_ns * 1000);
  // Emptied after the pause, so keys typed before or during it cannot dismiss the message unread.
  keyboard_.clear();
  wait_key(WaitKind::key, any_key);
  wait_ends();
  end_program();
}

}  // namespace whisker
