/*
 * Turns the text of a key script into keys in two passes. The first resolves backslash escapes
 * into plain bytes; the second makes each byte a key, except that a zero byte takes the byte after
 * it as its scan code. Malformed input gives nullopt, with the reason in error if the caller
 * passed one.
 */
#include "host/key_script.h"

namespace whisker {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<Key>> parse_key_script(std::string_view script, std::string* error) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (c != '\\') {
      bytes.push_back(static_cast<uint8_t>(c));
      continue;
    }
    if (++i == script.size()) {
      if (error) *error = "a lone \\ at the end";
      return std::nullopt;
    }
    switch (script[i]) {
      case 'r': bytes.push_back(key_code::enter); break;
      case 'n': bytes.push_back(10); break;
      case 't': bytes.push_back(key_code::tab); break;
      case 'e': bytes.push_back(key_code::esc); break;
      case '\\': bytes.push_back('\\'); break;
      case 'x': {
        // Each index is checked before it is read, so a script cut short after \x gives -1 here.
        // For \x1B, hi is 1 and lo is 11, which makes 27.
        const int hi = i + 1 < script.size() ? hex_digit(script[i + 1]) : -1;
        const int lo = i + 2 < script.size() ? hex_digit(script[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          if (error) *error = "\\x needs two hex digits";
          return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        if (error) *error = std::string("unknown escape \\") + script[i];
        return std::nullopt;
    }
  }
  std::vector<Key> keys;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 0) {
      keys.push_back({bytes[i], 0});
    } else if (i + 1 < bytes.size()) {
      // \x00\x48 becomes the single key {0, 72}; the extra step of i keeps 72 from being read
      // again as a key of its own.
      keys.push_back({0, bytes[++i]});
    } else {
      if (error) *error = "\\x00 must be followed by a scan code";
      return std::nullopt;
    }
  }
  return keys;
}

}  // namespace whisker
