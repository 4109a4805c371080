#include "pemrik_desktop/errors.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemrik_desktop {

JsonError json_error(const std::exception& failure) {
  const auto* json = dynamic_cast<const nlohmann::json::exception*>(&failure);
  std::string message = failure.what();
  if (!json) return {std::move(message), 0, 0};
  // The library's text reads "[json.exception.name.id] parse error at line L, column C: what";
  // the sentence keeps only "what" and gives the position in its own words.
  if (auto bracket = message.find("] "); message.starts_with("[json.exception.") && bracket != std::string::npos)
    message.erase(0, bracket + 2);
  // "parse error at line L, column C: what", or "parse error at byte N: what" without lines.
  if (!dynamic_cast<const nlohmann::json::parse_error*>(&failure)) return {std::move(message), 0, 0};
  std::size_t line = 0;
  std::size_t column = 0;
  if (std::sscanf(message.c_str(), "parse error at line %zu, column %zu:", &line, &column) != 2) line = column = 0;
  if (auto colon = message.find(": "); message.starts_with("parse error") && colon != std::string::npos)
    message.erase(0, colon + 2);
  return {std::move(message), line, column};
}

std::string err(const std::error_code& error) { return error.message(); }

std::string err(const JsonError& error) {
  if (error.line == 0) return error.message;
  return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
}

std::string err(const std::exception& error) { return error.what(); }

}  // namespace pemrik_desktop
