/*
 * Gives the trace one stdio stream, whichever place it goes to. In memory the stream and buf_
 * belong to this class and stay readable after commit() or abandon(); for a file the stream is
 * file_'s, and both calls drop the pointer to it.
 */
#include "host/recorder/trace_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace whisker {

TraceOutput::~TraceOutput() {
  // A file still open here is unfinished; it removes itself.
  if (in_memory_ && stream_) std::fclose(stream_);
  // Freed only after fclose(), which may still update the buffer; null for a file, where free()
  // does nothing.
  std::free(buf_);
}

bool TraceOutput::open(const std::string& out_dir, OutputWorker& worker, std::string* error) {
  if (out_dir.empty()) {
    in_memory_ = true;
    stream_ = open_memstream(&buf_, &size_);
    if (!stream_) *error = "cannot keep the trace: " + std::string(std::strerror(errno));
    return stream_ != nullptr;
  }
  if (!file_.open(out_dir + "/trace.tsv", &worker)) {
    *error = file_.error();
    return false;
  }
  stream_ = file_.stream();
  return true;
}

std::string TraceOutput::text() {
  if (!in_memory_ || !stream_) return {};
  // The buffer is only there once the stream has been flushed.
  std::fflush(stream_);
  if (!buf_) return {};
  return std::string(buf_, size_);
}

void TraceOutput::flush() {
  if (stream_) std::fflush(stream_);
}

bool TraceOutput::commit(std::string* error) {
  if (in_memory_) {
    flush();
    return true;
  }
  // Also the way out after abandon(): written_ keeps its value.
  if (!file_.is_open()) return true;
  stream_ = nullptr;
  written_ = file_.commit();
  if (!written_) *error = file_.error();
  return written_;
}

void TraceOutput::abandon() {
  if (in_memory_) {
    flush();
    return;
  }
  file_.abandon();
  stream_ = nullptr;
}

}  // namespace whisker
