#pragma once
// Standard error goes to /dev/null while one of these lives: the libraries
// under SDL complain at length about every display and sound system they
// try and do not find; the window says what matters in one line.

namespace whisker {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace whisker
