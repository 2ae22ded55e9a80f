#pragma once
// The recorder's --keys text: the keys a user types, in order, and the
// pauses before them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/keyboard.h"

namespace whisker {

struct KeyScript {
  std::vector<Key> keys;
  std::vector<int64_t> pauses_ns;  // before each key, in virtual time
};

// Escapes: \r (Enter), \n, \t, \e (Esc), \\ and \xNN (any byte). A key
// without a character code is \x00 followed by its scan code. \p and a
// number of seconds (digits and at most one point: \p2, \p1.5) pauses that
// long before the next key; the number ends at the first character that is
// neither, and that character is the next key. nullopt, with the reason and
// where it is in `error`, for a malformed script.
std::optional<KeyScript> read_key_script(std::string_view script, std::string* error = nullptr);

// The text read_key_script reads back as `script`: printable keys as
// themselves, the escapes above for the rest, and each pause as \p with
// as many decimals as it needs (to the nanosecond). A digit or a point
// right after a pause is written as \xNN, so it is not read as part of
// the number.
std::string write_key_script(const KeyScript& script);

// The keys alone.
std::optional<std::vector<Key>> parse_key_script(std::string_view script, std::string* error = nullptr);

// A pause as --key-pause and \p take it: seconds, digits with at most one
// point, up to an hour; in nanoseconds (rounded to the nearest). nullopt
// for anything else.
std::optional<int64_t> read_pause_seconds(std::string_view text);

inline constexpr int64_t longest_pause_ns = 3600'000'000'000;

}  // namespace whisker
