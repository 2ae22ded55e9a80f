#pragma once
// Where the recorder's trace goes: trace.tsv in the output directory
// (written on the files worker as the show goes), or memory when there is
// no directory (the tests read it back). The services write its lines
// through stream().
#include <cstddef>
#include <cstdio>
#include <string>

#include "host/files/output_file.h"

namespace whisker {

class OutputWorker;

class TraceOutput {
 public:
  TraceOutput() = default;
  ~TraceOutput();
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;

  // out_dir empty: into memory. False with the reason.
  bool open(const std::string& out_dir, OutputWorker& worker, std::string* error);
  // nullptr when there is no trace, or once the file is finished.
  std::FILE* stream() const { return stream_; }
  // What the in-memory trace holds so far (empty for a file).
  std::string text();

  bool failed() const { return file_.failed(); }
  std::string error() const { return file_.error(); }
  // The file's last lines to its worker.
  void flush();
  // trace.tsv put in place (true when there is no file to finish); false
  // with the reason.
  bool commit(std::string* error);
  // Not finished (or finished already): a file's .part goes; in memory,
  // what it holds is kept.
  void abandon();
  bool written() const { return written_; }

 private:
  OutputFile file_;
  std::FILE* stream_ = nullptr;
  char* buf_ = nullptr;  // the in-memory trace's
  size_t size_ = 0;
  bool in_memory_ = false, written_ = false;
};

}  // namespace whisker
