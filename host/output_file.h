#pragma once
// The recorder's output files, written over the files of an earlier run in
// place. A file cut to nothing and written again (fopen "w", O_TRUNC) or one
// renamed over another is flushed to disk when it is closed on ext4, which
// made a rerun into the same directory slower than a run into a fresh one.
#include <cstddef>
#include <cstdio>
#include <string>

namespace whisker {

// Writes `size` bytes as the whole content of `path`; false with the reason
// in `error`.
bool write_file_over(const std::string& path, const void* data, size_t size, std::string* error);

// Opens `path` for writing from its start, creating it when missing; what is
// left of an older, longer file goes at close_file_over. nullptr (errno set)
// when it cannot be opened.
std::FILE* open_file_over(const std::string& path);

// Flushes, cuts the file at the current position and closes it; false with
// the reason in `error`. A null file is closed already.
bool close_file_over(std::FILE* file, const std::string& path, std::string* error);

}  // namespace whisker
