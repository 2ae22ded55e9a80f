#pragma once
// The recorder's --keys text: the keys a user types, in order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/keyboard.h"

namespace whisker {

// Escapes: \r (Enter), \n, \t, \e (Esc), \\ and \xNN (any byte). A key
// without a character code is \x00 followed by its scan code. nullopt, with
// the reason in `error`, for a malformed script.
std::optional<std::vector<Key>> parse_key_script(std::string_view script, std::string* error = nullptr);

}  // namespace whisker
