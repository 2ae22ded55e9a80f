#pragma once
// host/window/: the window, everything that needs SDL. SdlHost here runs
// it; sdl_present draws (GPU or window surface, renderer_choice picks),
// window_keys turns SDL keys into PC codes, sdl_audio and audio_cushion
// queue the sound, picture_queue holds the pictures until their time,
// sdl_x11 handles what SDL leaves to X11, screenshot_file names Ctrl+F5's
// pictures. What it shares with other hosts comes from host/common/,
// host/system/ and host/files/; nothing from the recorder.
//
// The show in an SDL2 window: every mode at a 4:3 picture with black bars,
// scaled sharply; virtual time kept in step with the wall clock; keys into
// the type-ahead buffer; closing the window ends the show.
//
// Pacing (host/common/pacer.h, as the page's): each picture is shown when
// the wall clock reaches its virtual time (plus the sound's latency). While
// nothing changes (a still picture, no sound queued) the show may run up to
// a quarter of a second ahead and the window sleeps on its events in
// between, so a still screen wakes the program a few times a second instead
// of at every refresh; a key or the start of a sound brings the clocks back
// together at once.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/common/pacer.h"
#include "host/system/native_host.h"
#include "host/window/picture_queue.h"
#include "host/window/sdl_audio.h"
#include "host/window/sdl_present.h"
#include "services/display.h"
#include "services/keyboard.h"

namespace whisker {

class SdlHost : public NativeHost {
 public:
  struct Settings {
    bool fullscreen = false;
    int scale = 0;  // the window as this multiple of 640x480; 0: up to 2, as the desktop holds
    bool mute = false;
    std::optional<TimeOfDay> time;  // default: the real time of day
    // automatic: the GPU path only for real graphics hardware
    Renderer renderer = Renderer::automatic;
  };

  SdlHost();
  explicit SdlHost(Settings settings);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Opens the window; false with SDL's reason when there is none.
  bool open(std::string& error);
  // The keyboard that window keys go into.
  void attach(Keyboard& keyboard) { keyboard_ = &keyboard; }
  // "gpu" or "software", and why it was chosen.
  const char* presenter_name() const { return presenter_ ? presenter_->name() : "none"; }
  const std::string& renderer_reason() const { return renderer_reason_; }
  // For the benchmark: how it drew and sounded, in one line.
  std::string report() const;

  void refresh(int64_t t_ns, const Display& display) override;
  void speaker(int64_t t_ns, int frequency) override;
  int64_t command_idle(Keyboard& keyboard, const SceneInfo& scene, int64_t quiet_wall_ns) override;
  // The last picture once more, at once (the text screen the program
  // returns to); pictures still held back for the sound's latency go first.
  void present_final(const Display& display);
  TimeOfDay time_of_day() override { return settings_.time ? *settings_.time : NativeHost::time_of_day(); }

 private:
  void pump_events();
  // The Pause key was pressed: virtual time and the sound stand until the
  // next key, which goes no further, as on a PC.
  void hold_paused();
  void handle_event(const SDL_Event& e);
  void handle_key(const SDL_KeyboardEvent& key);
  // Sleeps until wall time `until`, handling events; with `wake_on_input`
  // it returns early (false) when a key or a close arrives.
  bool wait_until(int64_t until, bool wake_on_input);
  void show_pictures_due(int64_t t_ns);
  void show(bool whole);
  void pace(int64_t t_ns);
  void toggle_full_screen();
  void save_screenshot();

  Settings settings_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  std::string renderer_reason_;
  SdlAudio audio_;
  Keyboard* keyboard_ = nullptr;
  PictureQueue pictures_;
  Picture on_screen_;
  bool have_on_screen_ = false;
  uint64_t presents_ = 0;
  bool audio_started_ = false;
  bool need_redraw_ = false;
  bool input_arrived_ = false;
  bool pause_pressed_ = false;
  Pacer pacer_;
  // Full screen as a borderless desktop-sized window, where the desktop has
  // no window manager to honour a full-screen request.
  bool borderless_full_ = false;
  SDL_Rect windowed_{0, 0, 0, 0};
  std::string start_directory_;
};

}  // namespace whisker
