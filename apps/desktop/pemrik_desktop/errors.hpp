// `err`: the one sentence a failed command answers, made from an error of any library. Every
// kind answers its own one-line message; the window shows it as it is. Command bodies, the
// setup step and the background loop all turn their failures into sentences here.
#pragma once

#include <concepts>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace pemrik_desktop {

// A JSON reading or writing failure: the reader's description and, when it knows one, the
// position (line and column from 1; line 0 when there is none).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};

// The JSON library's failure, with the position a reading failure stopped at.
JsonError json_error(const std::exception& failure);

// Library errors that build their sentence with `message()` (the core, the MCP server, and
// the libraries that follow their shape) or `to_string()` (web access).
template <typename E>
  requires requires(const E& e) { { e.message() } -> std::convertible_to<std::string>; }
std::string err(const E& error) {
  return error.message();
}

template <typename E>
  requires requires(const E& e) { { e.to_string() } -> std::convertible_to<std::string>; }
std::string err(const E& error) {
  return error.to_string();
}

// An operating-system failure: the system's message.
std::string err(const std::error_code& error);
// The reader's message, then " at line L column C" when it has a position.
std::string err(const JsonError& error);
// Any other failure that carries its text.
std::string err(const std::exception& error);
// A sentence already: unchanged.
inline std::string err(std::string_view text) { return std::string(text); }
inline std::string err(const char* text) { return std::string(text); }
inline std::string err(const std::string& text) { return text; }

}  // namespace pemrik_desktop
