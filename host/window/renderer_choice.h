#pragma once
// How the window draws: through the GPU, or our own scaler into the window
// surface; automatic takes the GPU only where it is real hardware.
#include <string_view>

namespace whisker {

enum class Renderer { automatic, gpu, software };

// "auto", "gpu", "software"; false for anything else.
bool parse_renderer(std::string_view text, Renderer& out);
const char* renderer_name(Renderer r);

}  // namespace whisker
