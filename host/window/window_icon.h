#pragma once
// The window's own icon: the same picture as the menu entry's icons, cut
// from the ring burst at build time (tools/icongen.cpp writes its bytes).

namespace whisker {

struct WindowIcon {
  int size;                  // pixels across and down
  const unsigned char* rgba;  // size * size pixels, straight alpha
};

extern const WindowIcon window_icon;

}  // namespace whisker
