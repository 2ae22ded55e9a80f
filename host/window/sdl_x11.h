#pragma once
// The window's X connection, where the window runs on X. A window destroyed
// from outside (xdotool windowclose, a window manager gone wrong) is the
// window closed, not a fatal X error; a connection lost ends the running
// command before the program goes.
#include <SDL.h>

namespace whisker {

// Before SDL starts: an X error about a window that is gone (ours included,
// also while SDL quits) is no reason to end the program.
void catch_x11_errors();

// From now on for `window` (nothing on any other video driver).
void watch_x11_window(SDL_Window* window);

// The window is gone: `event` says it was destroyed, or an X request has
// failed on it since.
bool x11_window_destroyed(const SDL_Event& event);
bool x11_window_destroyed();

}  // namespace whisker
