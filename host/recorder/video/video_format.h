#pragma once
// The video files the recorder writes, by the file name's extension (either
// case): kept apart from the encoder so that the command line can check a
// name without linking the video libraries.
#include <cctype>
#include <cstring>
#include <string_view>

namespace whisker {

// "matroska" for .mkv, "mp4" for .mp4, "webm" for .webm; nullptr else.
inline const char* video_container_for(std::string_view path) {
  static constexpr struct {
    const char* extension;
    const char* container;
  } known[] = {{".mkv", "matroska"}, {".mp4", "mp4"}, {".webm", "webm"}};
  for (const auto& k : known) {
    const size_t n = std::strlen(k.extension);
    if (path.size() <= n) continue;
    bool same = true;
    for (size_t i = 0; i < n; ++i)
      same = same && std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) == k.extension[i];
    if (same) return k.container;
  }
  return nullptr;
}

}  // namespace whisker
