// The results of the model library. It has no error type of its own: a failing operation
// gives one plain sentence, which its callers in the core wrap in their own error.
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace pemrik_embed {

template <typename T> using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string sentence) { return std::unexpected(std::move(sentence)); }

// The display text of a library error.
std::string err(const std::error_code& code);
// The text of the system error `errno` holds now.
std::string err_now();
// The text of a lock another thread left broken.
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace pemrik_embed
