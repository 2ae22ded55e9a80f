#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>

#include "host/common/palette.h"
#include "services/cp437.h"

namespace whisker {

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
EM_JS(void, whisker_js_scene_begins, (int scene, const char* name), {
  Module.whiskerSceneBegins(scene, UTF8ToString(name));
});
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
  if (!keyboard_) return false;
  const bool kept = keyboard_->push(key);
  set_waiting(false);
  whisker_js_wake();
  return kept;
}

void WebHost::set_waiting(bool waiting) {
  if (waiting == waiting_) return;
  waiting_ = waiting;
  whisker_js_state(waiting);
}

void WebHost::refresh(int64_t t_ns, const Display& display) {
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

void WebHost::speaker(int64_t t_ns, int frequency) {
  if (frequency > 0) whisker_js_sound_coming();
  synth_.set_frequency(t_ns, frequency);
}

void WebHost::key_wanted(Keyboard&, const Wait& wait) {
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
  whisker_js_scene_begins(scene.number, std::string(scene.name).c_str());
}

void WebHost::program_ends(const Display& display) {
  keep_scene_picture(display);
  scene_ = 0;
}

void WebHost::finish(int64_t t_ns, const Display& display) {
  feed_sound(t_ns);
  presented_ = false;
  presented_once_ = false;
  present(t_ns, display);
  set_waiting(false);
}

TimeOfDay WebHost::time_of_day() {
  if (fixed_time_) return *fixed_time_;
  const int cs = whisker_js_local_time();
  return {cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100};
}

}  // namespace whisker
