// The one answer a front-end command call gets: a JSON value, raw bytes, or an error sentence.
// The dispatcher hands it to the window shell, which passes it to the page.
#pragma once

#include <functional>
#include <string>

namespace pemrik_desktop {

struct Answer {
  enum class Kind { Value, Bytes, Error };

  Kind kind = Kind::Value;
  // The value's JSON text, the raw bytes, or the sentence.
  std::string body = "null";

  static Answer value(std::string json_text) { return {Kind::Value, std::move(json_text)}; }
  static Answer null() { return {Kind::Value, "null"}; }
  static Answer bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
  static Answer error(std::string sentence) { return {Kind::Error, std::move(sentence)}; }

  bool ok() const { return kind != Kind::Error; }
  bool operator==(const Answer&) const = default;
};

// Where a call's answer goes: called exactly once per call, from whichever thread finished it.
using Reply = std::function<void(Answer)>;

}  // namespace pemrik_desktop
