// The drive's key: made once when the drive is encrypted, kept in the secret store and shown
// to the user once as the recovery key. A key the user types back is brought to the same form.
#pragma once

#include "pemrik_lock/error.hpp"

#include <string>
#include <string_view>

namespace pemrik_lock {

// 24 random bytes as 48 upper-case hexadecimal digits in 12 groups of 4 joined by "-".
Result<std::string> new_key();

// Keeps the ASCII letters and digits, upper-cased, in groups of 4 joined by "-" (the last
// group may be shorter).
std::string normalize(std::string_view typed);

}  // namespace pemrik_lock
