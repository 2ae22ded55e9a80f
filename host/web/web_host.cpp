#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>

#include "host/common/palette.h"
#include "services/cp437.h"
#include "services/errors.h"

namespace whisker {

// clang-format off
// The page's side. Each call is a few lines in shell.html; the show never
// waits on the page except in whisker_sleep.
EM_JS(void, whisker_js_frame, (const uint8_t* rgba, int width, int height, int first_row, int end_row), {
  Module.whiskerFrame(rgba, width, height, first_row, end_row);
});
EM_JS(void, whisker_js_sound, (const int16_t* samples, int count, double first), {
  Module.whiskerSound(samples, count, first);
});
EM_JS(void, whisker_js_state, (int waiting), { Module.whiskerState(waiting ? "key" : "running"); });
// What the show waits for now (see Wait in services/host.h): kind "key",
// "line" or "pager", the prompt as the screen shows it (UTF-8) and the
// scene's name; kind "" when the wait is over.
EM_JS(void, whisker_js_ask, (const char* kind, const char* prompt, const char* scene), {
  Module.whiskerAsk(UTF8ToString(kind), UTF8ToString(prompt), UTF8ToString(scene));
});
// A note is about to sound: the page wakes its sound output, asleep over a
// silence, before the samples come.
EM_JS(void, whisker_js_sound_coming, (), { Module.whiskerSoundComing(); });
EM_JS(void, whisker_js_scene_begins, (int scene, const char* name, const char* title, double seconds), {
  Module.whiskerSceneBegins(scene, UTF8ToString(name), UTF8ToString(title), seconds);
});
// A seek has reached its moment: the picture there stands.
EM_JS(void, whisker_js_seeked, (double seconds, int paused), { Module.whiskerSeeked(seconds, !!paused); });
EM_JS(void, whisker_js_scene_picture, (int scene, const uint8_t* rgba, int width, int height), {
  Module.whiskerScenePicture(scene, rgba, width, height);
});
// Lets the page run for `ms`, or until a key comes (whisker_js_wake): the
// show's stack is unwound meanwhile and rewound after (Asyncify). While the
// page is hidden the show does not go on: it waits until it is seen again,
// as a video player pauses (pace() then picks up from where it stood).
EM_JS(void, whisker_js_wait, (double ms), {
  Asyncify.handleSleep((wakeUp) => {
    let done = false;
    const go = () => {
      if (done) return;
      if (document.hidden) {
        Module.whiskerWhenVisible = go;
        return;
      }
      done = true;
      clearTimeout(timer);
      Module.whiskerWake = null;
      wakeUp();
    };
    const timer = setTimeout(go, ms);
    Module.whiskerWake = () => setTimeout(go, 0);
  });
});
EM_JS(void, whisker_js_wake, (), {
  if (Module.whiskerWake) Module.whiskerWake();
});
EM_JS(int, whisker_js_local_time, (), {
  const d = new Date();
  return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 + Math.floor(d.getMilliseconds() / 10);
});

// clang-format on

namespace {

// The page shows each picture as it comes, so the show never runs ahead.
// While it waits for a key with a still picture and no sound, nothing can
// change until a key comes, and a key wakes the show at once: one look every
// half second is enough, instead of one at every refresh.
Pacer::Policy page_pacing() {
  Pacer::Policy p;
  p.still_wait_ns = 500'000'000;
  return p;
}

// The page's clock (performance.now(), in milliseconds) in nanoseconds.
int64_t page_now_ns() { return static_cast<int64_t>(emscripten_get_now() * 1e6); }

const char* kind_name(WaitKind kind) {
  switch (kind) {
    case WaitKind::key: return "key";
    case WaitKind::line: return "line";
    case WaitKind::pager: return "pager";
  }
  return "key";
}

// Code page 437 bytes as UTF-8, for the page's text.
std::string utf8_of(std::string_view cp437) {
  std::string out;
  for (char ch : cp437) {
    const char32_t c = cp437_to_unicode(static_cast<uint8_t>(ch));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void to_rgba(const Image& img, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
  convert_palette(img, out.data(), img.width * 4, PixelFormat::rgba8);
}

}  // namespace

bool WebHost::push_key(Key key) {
  if (!keyboard_ || seeking()) return false;
  if (typed_.size() + keyboard_->size() >= Keyboard::capacity) return false;
  // A key of the visitor's own while the visit is replayed takes over from
  // here: the rest of the old visit is gone.
  if (replaying()) {
    visit_.keys.resize(replay_next_);
    visit_.pauses_ns.resize(replay_next_);
  }
  typed_.push_back(key);
  // A key goes on from a pause, as the PC's Pause key did.
  paused_ = false;
  set_waiting(false);
  whisker_js_wake();
  return true;
}

void WebHost::set_waiting(bool waiting) {
  if (waiting == waiting_) return;
  waiting_ = waiting;
  whisker_js_state(waiting);
}

void WebHost::refresh(int64_t t_ns, const Display& display) {
  if (restart_) throw ShowStopped{exit_status::ended, "seek"};
  shown_ns_ = t_ns;
  if (target_ns_ >= 0) {
    // On the way to a seek's moment: the sound is made (the page's copy of
    // it stays whole) but not played, and nothing is drawn or waited for.
    feed_sound(t_ns);
    if (!clock_ || clock_->next_refresh() > target_ns_) arrive(target_ns_, display);
    return;
  }
  sought_ns_ = -1;
  if (paused_) {
    hold();
    shown_ns_ = t_ns;
  }
  const bool sounding = feed_sound(t_ns);
  const bool changed = !presented_ || display.visual_serial() != presented_serial_;
  if (changed) present(t_ns, display);
  using Pending = Pacer::Pending;
  pace(t_ns, changed || sounding ? Pending::something : waiting_ ? Pending::key_only : Pending::nothing);
}

void WebHost::present(int64_t t_ns, const Display& display) {
  const Image img = display.visual_image();
  // The rows that differ from the last frame: the page redraws only those
  // (a turning square changes a band of the picture, not all of it).
  int first = 0, end = img.height;
  if (presented_) {
    const std::vector<SourceRows> runs = changed_rows(last_.image(), img);
    first = end = img.height;
    if (!runs.empty()) first = runs.front().first, end = runs.front().end;
  }
  last_.assign(t_ns, display.mode().mode, img);
  to_rgba(img, rgba_);
  presented_serial_ = display.visual_serial();
  presented_ = true;
  if (first < end || !presented_once_) whisker_js_frame(rgba_.data(), img.width, img.height, first, end);
  presented_once_ = true;
}

bool WebHost::feed_sound(int64_t t_ns) {
  samples_.clear();
  const double first = static_cast<double>(synth_.samples_rendered());
  synth_.render_until(t_ns, samples_);
  if (samples_.empty()) return false;
  sound_.append(samples_.data(), samples_.size());
  if (target_ns_ >= 0) return false;
  // Silence needs no scheduling: the page only hears what sounds.
  if (std::none_of(samples_.begin(), samples_.end(), [](int16_t s) { return s != 0; })) return false;
  whisker_js_sound(samples_.data(), static_cast<int>(samples_.size()), first);
  return true;
}

WebHost::WebHost(std::optional<TimeOfDay> fixed_time) : fixed_time_(fixed_time), pacer_(page_pacing()) {}

void WebHost::pace(int64_t t_ns, Pacer::Pending pending) {
  const int64_t now = page_now_ns();
  const Pacer::Wait w = pacer_.next(t_ns, now, pending);
  const int64_t left = w.until_ns - now;
  if (w.drops_time) {
    // A still wait: virtual time then picks up again from where it is.
    whisker_js_wait(static_cast<double>(left) / 1e6);
  } else if (left >= 1'000'000) {
    // The page's timer runs the rest of the page meanwhile: keys, drawing,
    // sound. Whole milliseconds; the fraction is made up at the next one.
    whisker_js_wait(static_cast<double>(left / 1'000'000));
  } else {
    return;
  }
  // Any of these waits ends on a key (whisker_js_wake); as the show is never
  // more than a refresh ahead here, a key needs no resync.
  pacer_.waited(w, t_ns, page_now_ns(), false);
}

void WebHost::arrive(int64_t shown_ns, const Display& display) {
  target_ns_ = -1;
  // The whole picture, as a first one.
  presented_ = false;
  presented_once_ = false;
  present(shown_ns, display);
  sought_ns_ = shown_ns_ = shown_ns;
  paused_ = pause_at_target_;
  pacer_ = Pacer(page_pacing());
  whisker_js_seeked(static_cast<double>(shown_ns_) / 1e9, paused_);
  if (paused_) hold();
}

void WebHost::hold() {
  set_waiting(false);
  while (paused_ && !restart_) whisker_js_wait(3'600'000);
  if (restart_) throw ShowStopped{exit_status::ended, "seek"};
  // The wall clock went on meanwhile: pick up from here.
  pacer_ = Pacer(page_pacing());
}

void WebHost::seek(int64_t t_ns, bool paused) {
  target_ns_ = std::max<int64_t>(0, t_ns);
  pause_at_target_ = paused;
  restart_ = true;
  typed_.clear();
  whisker_js_wake();
}

void WebHost::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // A pause before a seek's moment is that seek's to keep.
  if (target_ns_ >= 0) pause_at_target_ = paused;
  whisker_js_wake();
}

void WebHost::begin_run() {
  attach_none();
  scene_ = 0;
  waiting_ = false;
  asked_ = false;
  presented_serial_ = 0;
  presented_ = false;
  presented_once_ = false;
  last_ = Picture();
  synth_ = Synth();
  sound_ = SoundLog();
  pacer_ = Pacer(page_pacing());
  replay_next_ = 0;
  wait_began_ns_ = -1;
  restart_ = false;
  shown_ns_ = 0;
  if (target_ns_ < 0) paused_ = false;
}

std::string WebHost::visit() const { return write_key_script(visit_); }

bool WebHost::set_visit(std::string_view keys) {
  std::optional<KeyScript> script = read_key_script(keys);
  if (!script) return false;
  visit_ = std::move(*script);
  visit_.pauses_ns.resize(visit_.keys.size(), 0);
  return true;
}

int64_t WebHost::key_pause() {
  if (wait_began_ns_ < 0) wait_began_ns_ = now_ns();
  return replaying() ? visit_.pauses_ns[replay_next_] : 0;
}

void WebHost::speaker(int64_t t_ns, int frequency) {
  if (frequency > 0 && target_ns_ < 0) whisker_js_sound_coming();
  synth_.set_frequency(t_ns, frequency);
}

void WebHost::key_wanted(Keyboard& keyboard, const Wait& wait) {
  if (replaying()) {
    keyboard.push(visit_.keys[replay_next_++]);
    wait_began_ns_ = -1;
    return;
  }
  // A seek past the visit's last key stops at the show's next wait, at
  // the moment it began to wait.
  if (target_ns_ >= 0 && display_) arrive(wait_began_ns_ >= 0 ? wait_began_ns_ : now_ns(), *display_);
  if (!typed_.empty()) {
    const Key key = typed_.front();
    typed_.pop_front();
    visit_.keys.push_back(key);
    visit_.pauses_ns.push_back(now_ns() - wait_began_ns_);
    replay_next_ = visit_.keys.size();
    keyboard.push(key);
    wait_began_ns_ = -1;
    return;
  }
  set_waiting(true);
  // The page's live region and keypad follow what is asked: told once a
  // wait, however many looks it takes (a line's every key is one).
  if (asked_) return;
  asked_ = true;
  whisker_js_ask(kind_name(wait.kind), utf8_of(wait.prompt).c_str(), std::string(wait.scene.name).c_str());
}

void WebHost::wait_ends() {
  if (!asked_) return;
  asked_ = false;
  whisker_js_ask("", "", "");
}

int64_t WebHost::command_idle(Keyboard&, const SceneInfo&, int64_t) {
  // A run towards a seek's moment takes no wall time, as the recorder.
  if (target_ns_ >= 0) return 0;
  // As in the window: waiting for the command lets virtual time pass with
  // the wall clock, so refreshes (and with them the page) go on.
  return pacer_.idle_step(page_now_ns());
}

void WebHost::keep_scene_picture(const Display& display) {
  // What the recorder writes as scene-N.png: the visual page as scene N ends.
  if (scene_ < 1) return;
  const Image img = display.visual_image();
  to_rgba(img, scene_rgba_);
  whisker_js_scene_picture(scene_, scene_rgba_.data(), img.width, img.height);
}

void WebHost::scene_begins(const SceneInfo& scene, const Display& display) {
  keep_scene_picture(display);
  scene_ = scene.number;
  whisker_js_scene_begins(scene.number, std::string(scene.name).c_str(), std::string(scene.title).c_str(),
                          static_cast<double>(now_ns()) / 1e9);
}

void WebHost::program_ends(const Display& display) {
  keep_scene_picture(display);
  scene_ = 0;
}

void WebHost::finish(int64_t t_ns, const Display& display) {
  // A seek past the end ends there.
  const bool sought = target_ns_ >= 0;
  target_ns_ = -1;
  feed_sound(t_ns);
  presented_ = false;
  presented_once_ = false;
  present(t_ns, display);
  set_waiting(false);
  shown_ns_ = t_ns;
  if (sought) whisker_js_seeked(static_cast<double>(t_ns) / 1e9, paused_);
}

TimeOfDay WebHost::time_of_day() {
  // Read once a visit: a seek runs the show again with the same colours.
  if (!fixed_time_) {
    const int cs = whisker_js_local_time();
    fixed_time_ = TimeOfDay{cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100};
  }
  return *fixed_time_;
}

int WebHost::time_of_day_cs() {
  const TimeOfDay t = time_of_day();
  return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

}  // namespace whisker
