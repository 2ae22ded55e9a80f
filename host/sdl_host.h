#pragma once
// The show in an SDL2 window: every mode at a 4:3 picture with black bars,
// scaled sharply; virtual time kept in step with the wall clock at each
// refresh; keys into the type-ahead buffer; closing the window ends the show.
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/native_host.h"
#include "services/display.h"
#include "services/keyboard.h"
#include "services/synth.h"

namespace whisker {

// The picture scaled to out_w x out_h as the window shows it (whole-multiple
// nearest neighbour, then linear), as RGB bytes.
std::vector<uint8_t> sharp_rgb(const Image& image, int out_w, int out_h);

class SdlHost : public NativeHost {
 public:
  struct Settings {
    bool fullscreen = false;
    int scale = 0;  // the window as this multiple of 640x480; 0: up to 2, as the desktop holds
    bool mute = false;
    std::optional<TimeOfDay> time;  // default: the real time of day
  };

  SdlHost();
  explicit SdlHost(Settings settings);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Opens the window; false with SDL's reason when there is no display.
  bool open(std::string& error);
  // The keyboard that window keys go into.
  void attach(Keyboard& keyboard) { keyboard_ = &keyboard; }

  void refresh(int64_t t_ns, const Display& display) override;
  void speaker(int64_t t_ns, int frequency) override;
  int64_t command_idle(Keyboard& keyboard, int scene, int64_t quiet_wall_ns) override;
  // The last picture once more (the text screen the program returns to).
  void present_final(const Display& display);
  TimeOfDay time_of_day() override { return settings_.time ? *settings_.time : NativeHost::time_of_day(); }

 private:
  void handle_events(const Display& display);
  void handle_key(const SDL_KeyboardEvent& key, const Display& display);
  void push_text(const char* utf8);
  void present(const Display& display);
  void sync_wall_clock(int64_t t_ns);
  void save_screenshot(const Display& display);
  void open_audio();
  void feed_audio(int64_t t_ns);

  Settings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* native_ = nullptr;  // the page at the mode's resolution (top-left corner)
  SDL_Texture* sharp_ = nullptr;   // whole-multiple nearest-neighbour copy (top-left corner)
  int sharp_w_ = 0, sharp_h_ = 0;  // the size sharp_ was made for
  Keyboard* keyboard_ = nullptr;
  uint64_t presented_serial_ = 0;
  bool need_redraw_ = true;
  bool synced_ = false;
  int64_t virtual_base_ = 0;
  uint64_t wall_base_ns_ = 0;
  uint64_t last_idle_ns_ = 0;
  SDL_AudioDeviceID audio_ = 0;
  std::string start_directory_;
  Synth synth_;
  std::vector<int16_t> samples_;
};

}  // namespace whisker
