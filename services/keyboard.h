#pragma once
// The type-ahead buffer: 15 keys, as the old keyboard buffer held; a key
// beyond that is dropped. A key is one character code, or code 0 and a scan
// code for keys without one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace whisker {

// The character codes of the keys the show and its interpreter treat
// specially.
namespace key_code {
inline constexpr uint8_t ctrl_c = 3;
inline constexpr uint8_t backspace = 8;
inline constexpr uint8_t tab = 9;
inline constexpr uint8_t enter = 13;
inline constexpr uint8_t esc = 27;
}  // namespace key_code

struct Key {
  uint8_t code = 0;
  uint8_t scan = 0;  // only for code 0
  std::string text() const {
    return code ? std::string(1, static_cast<char>(code)) : std::string{'\0', static_cast<char>(scan)};
  }
  bool operator==(const Key&) const = default;
};

class Keyboard {
 public:
  static constexpr size_t capacity = 15;

  // false when the buffer was full and the key was dropped
  bool push(Key key) {
    if (count_ == capacity) return false;
    keys_[(head_ + count_) % capacity] = key;
    ++count_;
    return true;
  }
  bool pop(Key& key) {
    if (count_ == 0) return false;
    key = keys_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    return true;
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  void clear() { head_ = count_ = 0; }

 private:
  std::array<Key, capacity> keys_{};
  size_t head_ = 0, count_ = 0;
};

}  // namespace whisker
