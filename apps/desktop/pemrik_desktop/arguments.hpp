// Reading a command's arguments from the one JSON object the front end sends, as the command
// table declares them: every declared key in order, each checked for its type before the
// body runs, with the refusal sentences the window shows. Undeclared keys are ignored. A body
// then reads its values by key, typed.
#pragma once

#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_ask/answer.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/modes.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pemrik_desktop {

// The sign-in of a bucket of the user's own S3-compatible service.
struct BucketCredentials {
  std::string access_key;
  std::string secret;
  bool operator==(const BucketCredentials&) const = default;
};

// What the user chose in a cloud-storage form.
struct CloudChoice {
  pemrik_core::config::StorageSettings settings;
  std::optional<BucketCredentials> credentials;
  bool test_only = false;
  bool operator==(const CloudChoice&) const = default;
};

// A photo attached to a question: the name shown for it and its bytes in standard Base64.
struct AttachedPhoto {
  std::string name;
  std::string image;
  bool operator==(const AttachedPhoto&) const = default;
};

// The arguments object of one call as parsed JSON, with the places where an object repeats
// a key (the JSON value itself keeps only the last).
class ArgumentsJson {
public:
  // The arguments object as text (anything else reads as an object without keys).
  static std::expected<ArgumentsJson, JsonError> parse(std::string_view text);

  // The page's call, {"cmd": name, "args": {...}}.
  struct Message;
  static std::expected<Message, JsonError> parse_message(std::string_view text);

  struct Tree;

private:
  ArgumentsJson(std::shared_ptr<const Tree> tree, std::string at) : tree_(std::move(tree)), at_(std::move(at)) {}
  friend class ArgumentReader;
  std::shared_ptr<const Tree> tree_;
  std::string at_;  // the JSON pointer of the arguments object in the tree
};

struct ArgumentsJson::Message {
  std::string name;
  ArgumentsJson args;
};

class Arguments {
public:
  using Value = std::variant<std::string, bool, std::uint64_t, std::int32_t, std::vector<std::string>,
                             pemrik_core::modes::Mode, CloudChoice, AttachedPhoto, std::vector<pemrik_ask::Exchange>,
                             pemrik_core::activity::Filter>;

  // A required argument's value (u32 and u64 read as std::uint64_t, i32 as std::int32_t).
  // Asking for a key the command doesn't declare with that type is a fault of the body.
  template <typename T>
  const T& get(std::string_view key) const {
    const auto* value = entry(key);
    if (value && *value)
      if (const T* typed = std::get_if<T>(&**value)) return *typed;
    throw std::logic_error("the command reads `" + std::string(key) + "`, which it doesn't declare with that type");
  }

  // An optional argument: none when it was missing or null.
  template <typename T>
  std::optional<T> maybe(std::string_view key) const {
    const auto* value = entry(key);
    if (!value) throw std::logic_error("the command reads `" + std::string(key) + "`, which it doesn't declare");
    if (!*value) return std::nullopt;
    if (const T* typed = std::get_if<T>(&**value)) return *typed;
    throw std::logic_error("the command reads `" + std::string(key) + "` with a type it doesn't declare");
  }

  void add(std::string key, std::optional<Value> value) { values_.emplace_back(std::move(key), std::move(value)); }
  std::size_t size() const { return values_.size(); }

private:
  const std::optional<Value>* entry(std::string_view key) const {
    for (const auto& [name, value] : values_)
      if (name == key) return &value;
    return nullptr;
  }
  std::vector<std::pair<std::string, std::optional<Value>>> values_;
};

// Reads the declared arguments in order; the first refusal is the call's answer:
// "command {name} missing required key {key}" for a required key that is missing, else
// "invalid args `{key}` for command `{name}`: {what the JSON reader found}".
std::expected<Arguments, std::string> read_arguments(const Command& command, const ArgumentsJson& json);

}  // namespace pemrik_desktop
