/*
 * Turns a key script into keys, each with the pause before it, and turns such a list back into
 * text. Reading takes two passes: the first resolves the escapes into bytes and collects pauses,
 * the second joins a zero byte and the byte after it into one key. The writer spells keys and
 * pauses with escapes the reader knows. Reading stops at the first error, which names the
 * character, counted from 1.
 */
#include "host/recorder/key_script.h"

#include <algorithm>

namespace whisker {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reader and writer share this: it settles where a pause's number ends, and so which keys the
// writer must escape after one.
bool is_pause_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

// Works in integers, so no binary fraction creeps in: "1.5" gives whole 1 and 5 * 100,000,000 ns.
// ".5" and "5." are read too, but a text without a digit is not.
std::optional<int64_t> read_pause_seconds(std::string_view text) {
  int64_t whole = 0, fraction_ns = 0, scale = 100'000'000;
  bool point = false, digits = false, round_up = false, rounded = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    const int d = c - '0';
    if (!point) {
      whole = whole * 10 + d;
      // Tested at every digit, so a long row of digits cannot overflow whole.
      if (whole > longest_pause_ns / 1'000'000'000) return std::nullopt;
    } else if (scale > 0) {
      fraction_ns += d * scale;
      scale /= 10;
    } else if (!rounded) {
      // The first digit past the nanoseconds decides the rounding.
      round_up = d >= 5;
      // Digits after this one are still checked for being digits but change nothing.
      rounded = true;
    }
  }
  if (!digits) return std::nullopt;
  const int64_t ns = whole * 1'000'000'000 + fraction_ns + (round_up ? 1 : 0);
  // Catches what the test on whole seconds lets through, a fraction beyond the limit.
  if (ns > longest_pause_ns) return std::nullopt;
  return ns;
}

std::optional<KeyScript> read_key_script(std::string_view script, std::string* error) {
  auto fail = [&](const std::string& why, size_t at) -> std::optional<KeyScript> {
    if (error) *error = why + " (character " + std::to_string(at + 1) + " of the keys)";
    return std::nullopt;
  };
  // Bytes as typed, each with the pause before it.
  std::vector<uint8_t> bytes;
  std::vector<int64_t> pauses;
  std::vector<size_t> where;
  int64_t pause = 0;
  auto add = [&](uint8_t b, size_t at) {
    bytes.push_back(b);
    pauses.push_back(pause);
    where.push_back(at);
    // The pause belongs to this byte alone; the next starts from none.
    pause = 0;
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c != '\\') {
      add(static_cast<uint8_t>(c), i);
      continue;
    }
    const size_t at = i;
    if (++i == script.size()) return fail("a lone \\ at the end", at);
    switch (script[i]) {
      case 'r': add(key_code::enter, at); break;
      case 'n': add(10, at); break;
      case 't': add(key_code::tab, at); break;
      case 'e': add(key_code::esc, at); break;
      case '\\': add('\\', at); break;
      case 'x': {
        const int hi = i + 1 < script.size() ? hex_digit(script[i + 1]) : -1;
        const int lo = i + 2 < script.size() ? hex_digit(script[i + 2]) : -1;
        if (hi < 0 || lo < 0) return fail("\\x needs two hex digits", at);
        add(static_cast<uint8_t>(hi * 16 + lo), at);
        // Leaves i on the second hex digit; the loop's own step moves past it.
        i += 2;
        break;
      }
      case 'p': {
        size_t end = i + 1;
        while (end < script.size() && is_pause_char(script[end])) ++end;
        // The number takes every digit and point that follows, so a digit key right after a pause
        // must be written as \x. With no number at all the text is empty and is refused.
        const auto ns = read_pause_seconds(script.substr(i + 1, end - i - 1));
        if (!ns) return fail("\\p needs a number of seconds up to 3600, such as \\p1.5", at);
        // Pauses in a row add up, to the same hour at most: a longer wait
        // before one key is a mistake to name, not a wait to cut short.
        if (pause + *ns > longest_pause_ns)
          return fail("the pauses before one key add up to more than 3600 seconds", at);
        pause += *ns;
        i = end - 1;
        break;
      }
      default: return fail(std::string("unknown escape \\") + script[i], at);
    }
  }
  KeyScript out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a zero byte starts a pair: \x00\x48 becomes one key with code 0 and scan 0x48.
    if (bytes[i] != 0) {
      out.keys.push_back({bytes[i], 0});
      out.pauses_ns.push_back(pauses[i]);
    } else if (i + 1 < bytes.size()) {
      // A pause between the zero and its scan code counts before the key.
      if (pauses[i] + pauses[i + 1] > longest_pause_ns)
        return fail("the pauses before one key add up to more than 3600 seconds", where[i + 1]);
      out.keys.push_back({0, bytes[i + 1]});
      out.pauses_ns.push_back(pauses[i] + pauses[i + 1]);
      // The scan byte is used up here, so it is not read again as a key of its own.
      ++i;
    } else {
      return fail("\\x00 must be followed by a scan code", where[i]);
    }
  }
  // A pause with no key after it waits for nothing: the show ends or runs
  // out of keys as it would without it.
  return out;
}

std::optional<std::vector<Key>> parse_key_script(std::string_view script, std::string* error) {
  auto s = read_key_script(script, error);
  if (!s) return std::nullopt;
  return std::move(s->keys);
}

namespace {

void write_byte(std::string& out, uint8_t b, bool after_pause) {
  static const char hex[] = "0123456789abcdef";
  switch (b) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case 27: out += "\\e"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  // A key 5 after a pause of one second is written \p1\x35, since \p15 would read back as fifteen
  // seconds.
  if (b >= 0x20 && b < 0x7f && !(after_pause && is_pause_char(static_cast<char>(b)))) {
    out += static_cast<char>(b);
    return;
  }
  out += "\\x";
  out += hex[b >> 4];
  out += hex[b & 15];
}

void write_pause(std::string& out, int64_t ns) {
  out += "\\p";
  out += std::to_string(ns / 1'000'000'000);
  int64_t fraction = ns % 1'000'000'000;
  if (fraction == 0) return;
  std::string digits = std::to_string(fraction);
  // Restores the leading zeros to_string drops: 50,000,000 ns becomes 050000000, and then .05 once
  // the trailing zeros go.
  digits.insert(0, 9 - digits.size(), '0');
  while (digits.back() == '0') digits.pop_back();
  out += '.';
  out += digits;
}

}  // namespace

std::string write_key_script(const KeyScript& script) {
  std::string out;
  for (size_t i = 0; i < script.keys.size(); ++i) {
    // Keys beyond the end of pauses_ns get no pause, and the clamp keeps each number within what
    // the reader accepts.
    const int64_t pause =
        i < script.pauses_ns.size() ? std::clamp<int64_t>(script.pauses_ns[i], 0, longest_pause_ns) : 0;
    if (pause > 0) write_pause(out, pause);
    const Key& k = script.keys[i];
    if (k.code) {
      write_byte(out, k.code, pause > 0);
    } else {
      write_byte(out, 0, pause > 0);
      // The zero before it is written as \x00, which takes exactly two hex digits, so a digit can
      // follow unescaped.
      write_byte(out, k.scan, false);
    }
  }
  return out;
}

}  // namespace whisker
