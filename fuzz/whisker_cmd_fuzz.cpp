// whisker-cmd's command line and its "more" filter. The command line splits
// into words that lose nothing but blanks and bars. "more" counts rows the
// way the show's console shows them: a page never runs past what fits above
// the prompt, and the prompts fall in the same places however the bytes
// arrive.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/clock.h"
#include "services/console.h"
#include "services/display.h"
#include "shell/commands.h"

namespace {

using namespace whisker;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

constexpr std::string_view prompt = "-- More --\r\n";

void check_split(std::string_view line) {
  const std::vector<Words> stages = split_pipeline(line);
  size_t bars = 0;
  std::string kept;
  for (const char c : line) {
    if (c == '|') ++bars;
    if (c != '|' && c != ' ' && c != '\t') kept += c;
  }
  check(stages.size() == bars + 1, "one stage per bar, plus one");
  std::string words;
  std::string joined;
  for (const Words& stage : stages) {
    if (&stage != &stages.front()) joined += '|';
    for (const std::string& w : stage) {
      check(!w.empty(), "no empty words");
      check(w.find_first_of(" \t|") == std::string::npos, "words hold no blanks or bars");
      words += w;
      joined += w + ' ';
    }
  }
  check(words == kept, "words keep every other byte, in order");
  check(split_pipeline(joined) == stages, "the split is stable");
}

// What "more" must write for `bytes`: the bytes as they came, with a prompt
// wherever the counter says a page is full. Also the number of prompts.
std::string expected_more(std::string_view bytes, int columns, int lines, size_t& prompts) {
  PageCounter counter(columns, lines - 1);
  std::string out;
  prompts = 0;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (counter.page_full_before(b)) {
      out += prompt;
      ++prompts;
      counter.start_new_page();
    }
    counter.advance(b);
    out += ch;
  }
  return out;
}

// The counter against the console the show really draws on: a page without
// escape sequences (which may move the cursor anywhere) never takes the
// console more than a page's worth of rows, so nothing of it scrolls out of
// sight before the prompt.
void check_against_console(std::string_view bytes, int mode) {
  VirtualClock clock;
  Display display(clock);
  if (mode != 0) display.set_mode(mode);
  Console console(display, [] {});
  const int rows_per_page = display.text_rows() - 1;
  PageCounter counter(display.text_columns(), rows_per_page);

  Cursor page_start = display.cursor();
  uint64_t scrolls_at_start = display.scroll_count();
  bool page_has_escape = false;
  const auto end_page = [&] {
    const Cursor now = display.cursor();
    const int64_t advanced = (now.row - page_start.row) +
                             static_cast<int64_t>(display.scroll_count() - scrolls_at_start);
    if (!page_has_escape) check(advanced <= rows_per_page, "a page fits on the screen above its prompt");
  };
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (counter.page_full_before(b)) {
      end_page();
      console.write(prompt);
      counter.start_new_page();
      page_start = display.cursor();
      scrolls_at_start = display.scroll_count();
      page_has_escape = false;
    }
    counter.advance(b);
    if (b == 0x1B) page_has_escape = true;
    console.write(b);
  }
  end_page();
}

// Runs the real filter, as the first stage of a command line, with its
// input arriving in the given pieces (each one read), and a space ready
// whenever it waits for a key.
class Pieces : public ByteSource {
 public:
  Pieces(std::string_view bytes, const std::vector<size_t>& pieces) : bytes_(bytes), pieces_(pieces) {}
  size_t read(void* data, size_t size) override {
    if (next_ == pieces_.size()) return 0;
    const size_t n = pieces_[next_++];
    check(n <= size, "a piece fits into one read");
    std::memcpy(data, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  const std::vector<size_t>& pieces_;
  size_t next_ = 0, at_ = 0;
};

class Collect : public ByteSink {
 public:
  WriteResult write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
    return WriteResult::written;
  }
  std::string text;
};

class Spaces : public KeySource {
 public:
  explicit Spaces(size_t keys) : left_(keys) {}
  KeyKind wait_for_key() override {
    if (left_ == 0) return KeyKind::no_more_keys;
    --left_;
    return KeyKind::ordinary;
  }

 private:
  size_t left_;
};

class NoFiles : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open(const std::string&) override { return nullptr; }
};

std::string run_more(std::string_view bytes, const std::vector<size_t>& pieces, int columns, int lines,
                     size_t keys) {
  Pieces input(bytes, pieces);
  Collect output;
  Spaces spaces(keys);
  NoFiles files;
  const Outcome outcome = interpret("more", ShellIo{input, output, spaces, files, ScreenSize{columns, lines}});
  check(outcome == Outcome::done, "more ends as done at the end of its input");
  return output.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  check_split(all);

  // The console's rows depend only on its grid: 80 x 25 (modes 0, 8 and 9;
  // the text mode is the cheapest to draw), 40 x 25 (mode 7), 80 x 30 (12).
  static constexpr int modes[] = {0, 7, 0, 0, 12};
  const int mode = modes[data[0] % 5];
  // The interpreter reads its input 16 KB at a time; keep every piece
  // within one read of it.
  const std::string_view bytes = all.substr(2, 32 * 1024);
  check_against_console(bytes, mode);

  // Geometry: the show's text grids, or any size the environment may give.
  int columns = mode == 7 ? 40 : 80, lines = mode == 12 ? 30 : 25;
  if (data[0] & 0x80) {
    columns = 2 + data[1] % 99;
    lines = 2 + (data[0] & 0x3F);
  }
  size_t prompts = 0;
  const std::string expected = expected_more(bytes, columns, lines, prompts);

  std::vector<size_t> whole;
  for (size_t at = 0; at < bytes.size(); at += 16 * 1024) whole.push_back(std::min<size_t>(16 * 1024, bytes.size() - at));
  check(run_more(bytes, whole, columns, lines, prompts + 1) == expected, "more writes the input with its prompts");

  // The same bytes in pieces of 1..64 bytes chosen from the input itself.
  std::vector<size_t> pieces;
  uint32_t seed = data[1] * 2654435761u + static_cast<uint32_t>(size);
  for (size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(1 + (seed >> 16) % 64, bytes.size() - at);
    pieces.push_back(n);
    at += n;
  }
  check(run_more(bytes, pieces, columns, lines, prompts + 1) == expected, "any chunking gives the same prompts");
  return 0;
}
