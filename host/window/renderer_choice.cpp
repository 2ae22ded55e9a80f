/*
 * Converts between renderer choices and their option words; matching is exact and case-sensitive,
 * and unknown text leaves out as it was.
 */
#include "host/window/renderer_choice.h"

namespace whisker {

bool parse_renderer(std::string_view text, Renderer& out) {
  if (text == "auto") out = Renderer::automatic;
  else if (text == "gpu") out = Renderer::gpu;
  else if (text == "software") out = Renderer::software;
  else return false;
  return true;
}

const char* renderer_name(Renderer r) {
  switch (r) {
    case Renderer::gpu: return "gpu";
    case Renderer::software: return "software";
    case Renderer::automatic: break;
  }
  return "auto";
}

}  // namespace whisker
