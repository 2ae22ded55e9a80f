#pragma once
// Putting the picture into the window, two ways:
// - through SDL's renderer (a GPU does the scaling: a texture enlarged by a
//   whole multiple with nearest, then drawn with a linear filter), and
// - through the window surface, with our own sharp scaler writing straight
//   into it and only the rows that changed sent to the screen. No OpenGL is
//   loaded at all: on a machine without a GPU a software GL would spend
//   most of a core on what the scaler does in a fraction of a millisecond.
// Both show the same picture (the same scaling rules, within one level).
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "host/window/picture_queue.h"
#include "host/window/renderer_choice.h"
#include "host/common/sharp_scaler.h"

namespace whisker {

// Whether the renderer SDL would pick is drawn by real graphics hardware.
// A software GL (Mesa's llvmpipe, softpipe, swrast) counts as none. Asks in
// a short-lived child process, so that this process never loads a GL
// library it will not use; call it before SDL_Init. `why` says what was found.
bool gpu_available(std::string& why);

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows `picture`. `on_screen` is what the window showed before (or
  // nullptr when its contents are lost: a new, resized or exposed window).
  virtual void present(const Picture& picture, const Picture* on_screen) = 0;
  virtual const char* name() const = 0;
};

// Creates the presenter for the window; nullptr with SDL's reason.
std::unique_ptr<Presenter> make_gpu_presenter(SDL_Window* window, std::string& error);
std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, std::string& error);

}  // namespace whisker
