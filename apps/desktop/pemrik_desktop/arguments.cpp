#include "pemrik_desktop/arguments.hpp"

#include "pemrik_core/error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace pemrik_desktop {

struct ArgumentsJson::Tree {
  nlohmann::json value;
  // (JSON pointer of an object, a key it holds more than once)
  std::set<std::pair<std::string, std::string>> repeated;
};

namespace {

using nlohmann::json;
using Description = std::expected<void, std::string>;

std::string child(const std::string& pointer, std::string_view key) {
  std::string out = pointer + "/";
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

std::string child(const std::string& pointer, std::size_t index) { return pointer + "/" + std::to_string(index); }

// Parses while watching every object's keys: the parsed value keeps the last of a repeated
// key, so the repeats are noted as they go by.
std::expected<std::shared_ptr<ArgumentsJson::Tree>, JsonError> parse_tree(std::string_view text) {
  struct Frame {
    bool object = false;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };
  auto tree = std::make_shared<ArgumentsJson::Tree>();
  std::vector<Frame> frames;
  auto pointer_below_top = [&] {
    std::string pointer;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
      pointer = frames[i].object ? child(pointer, frames[i].key) : child(pointer, frames[i].index);
    return pointer;
  };
  auto element_done = [&] {
    if (!frames.empty() && !frames.back().object) ++frames.back().index;
  };
  try {
    tree->value = json::parse(text, [&](int, json::parse_event_t event, json& parsed) {
      switch (event) {
        case json::parse_event_t::object_start: frames.push_back({true, {}, {}, 0}); break;
        case json::parse_event_t::array_start: frames.push_back({false, {}, {}, 0}); break;
        case json::parse_event_t::key: {
          auto& top = frames.back();
          top.key = parsed.get<std::string>();
          if (!top.keys.insert(top.key).second) tree->repeated.emplace(pointer_below_top(), top.key);
          break;
        }
        case json::parse_event_t::value: element_done(); break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
          frames.pop_back();
          element_done();
          break;
      }
      return true;
    });
  } catch (const json::exception& e) {
    return std::unexpected(json_error(e));
  }
  return tree;
}

// What the reader found, as its refusals name it.
std::string found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::string: return "string " + pemrik_core::error::quote(value.get_ref<const std::string&>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::unexpected<std::string> invalid_type(const json& value, std::string_view expected) {
  return std::unexpected("invalid type: " + found(value) + ", expected " + std::string(expected));
}

}  // namespace

// Reads the values of one call's arguments from the parsed tree.
class ArgumentReader {
public:
  explicit ArgumentReader(const ArgumentsJson& json) : tree_(*json.tree_), at_(json.at_) {}

  std::expected<Arguments, std::string> read(const Command& command) {
    const json* object = nullptr;
    try {
      object = &tree_.value.at(json::json_pointer(at_));
    } catch (const json::exception&) {
    }
    Arguments arguments;
    for (const auto& parameter : command.args) {
      const json* value = nullptr;
      if (object && object->is_object()) {
        auto found_key = object->find(parameter.key);
        if (found_key != object->end()) value = &*found_key;
      }
      if (!value && !parameter.optional) return std::unexpected(fmt::format("command {} missing required key {}", command.name, parameter.key));
      if (!value || (value->is_null() && parameter.optional)) {
        arguments.add(parameter.key, std::nullopt);
        continue;
      }
      auto read = value_of(parameter.type, *value, child(at_, parameter.key));
      if (!read)
        return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", parameter.key, command.name, read.error()));
      arguments.add(parameter.key, std::move(*read));
    }
    return arguments;
  }

private:
  std::expected<Arguments::Value, std::string> value_of(ArgType type, const json& value, const std::string& at) {
    switch (type) {
      case ArgType::Text: return text(value);
      case ArgType::Bool: return flag(value);
      case ArgType::U64: return whole(value, std::numeric_limits<std::uint64_t>::max(), "u64");
      case ArgType::U32: return whole(value, std::numeric_limits<std::uint32_t>::max(), "u32");
      case ArgType::I32: return signed32(value);
      case ArgType::TextList: return texts(value);
      case ArgType::Mode: return mode(value);
      case ArgType::CloudChoice: return cloud_choice(value, at);
      case ArgType::AttachedPhoto: return photo(value, at);
      case ArgType::ExchangeList: return exchanges(value, at);
      case ArgType::ActivityFilter: return filter(value);
    }
    return std::unexpected(std::string("unknown argument type"));
  }

  static std::expected<std::string, std::string> text(const json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
  }

  static std::expected<bool, std::string> flag(const json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
  }

  static std::expected<std::uint64_t, std::string> whole(const json& value, std::uint64_t most, std::string_view word) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= most) return value.get<std::uint64_t>();
    if (value.is_number_integer()) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", value.dump(), word));
    return invalid_type(value, word);
  }

  static std::expected<std::int32_t, std::string> signed32(const json& value) {
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(number);
    } else {
      return invalid_type(value, "i32");
    }
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected i32", value.dump()));
  }

  static std::expected<std::vector<std::string>, std::string> texts(const json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto one = text(item);
      if (!one) return std::unexpected(one.error());
      out.push_back(std::move(*one));
    }
    return out;
  }

  template <typename T>
  static std::expected<T, std::string> one_of(const json& value, std::optional<T> (*from)(std::string_view),
                                               std::string_view choices) {
    const std::string expected = fmt::format("one of {}", choices);
    if (!value.is_string()) return invalid_type(value, expected);
    const auto& word = value.get_ref<const std::string&>();
    if (auto parsed = from(word)) return *parsed;
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", word, expected));
  }

  static std::expected<pemrik_core::modes::Mode, std::string> mode(const json& value) {
    return one_of<pemrik_core::modes::Mode>(value, &pemrik_core::modes::mode_from, "`active`, `archive`, `excluded`");
  }

  static std::expected<pemrik_core::activity::Filter, std::string> filter(const json& value) {
    return one_of<pemrik_core::activity::Filter>(value, &pemrik_core::activity::filter_from, "`all`, `ai`, `you`");
  }

  // A key the object at the pointer holds more than once.
  std::optional<std::string> repeated_key(const std::string& at) const {
    auto repeated = tree_.repeated.lower_bound({at, ""});
    if (repeated != tree_.repeated.end() && repeated->first == at) return repeated->second;
    return std::nullopt;
  }

  // A record's object: refused when it repeats a key or lacks one of the required ones.
  Description record(const json& value, const std::string& at, std::string_view name,
                     std::initializer_list<std::string_view> required) const {
    if (!value.is_object()) return invalid_type(value, fmt::format("struct {}", name));
    if (auto repeated = repeated_key(at)) return std::unexpected(fmt::format("duplicate field `{}`", *repeated));
    for (auto key : required)
      if (!value.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
    return {};
  }

  std::expected<CloudChoice, std::string> cloud_choice(const json& value, const std::string& at) const {
    if (auto ok = record(value, at, "CloudChoice", {"settings"}); !ok) return std::unexpected(ok.error());
    CloudChoice choice;
    if (auto repeated = repeated_key(child(at, "settings"))) return std::unexpected(fmt::format("duplicate field `{}`", *repeated));
    auto settings = pemrik_core::config::storage_from_json(value["settings"].dump());
    if (!settings) {
      const auto* reader = settings.error().get_if<pemrik_core::error::Config>();
      return std::unexpected(reader ? reader->sentence : settings.error().message());
    }
    choice.settings = std::move(*settings);
    if (auto credentials = value.find("credentials"); credentials != value.end() && !credentials->is_null()) {
      const std::string credentials_at = child(at, "credentials");
      if (auto ok = record(*credentials, credentials_at, "Credentials", {"access_key", "secret"}); !ok)
        return std::unexpected(ok.error());
      auto access_key = text((*credentials)["access_key"]);
      if (!access_key) return std::unexpected(access_key.error());
      auto secret = text((*credentials)["secret"]);
      if (!secret) return std::unexpected(secret.error());
      choice.credentials = BucketCredentials{std::move(*access_key), std::move(*secret)};
    }
    if (auto test_only = value.find("test_only"); test_only != value.end()) {
      auto read = flag(*test_only);
      if (!read) return std::unexpected(read.error());
      choice.test_only = *read;
    }
    return choice;
  }

  std::expected<AttachedPhoto, std::string> photo(const json& value, const std::string& at) const {
    if (value.is_array()) {
      if (value.size() != 2)
        return std::unexpected(fmt::format("invalid length {}, expected struct AttachedPhoto with 2 elements", value.size()));
      auto name = text(value[0]);
      if (!name) return std::unexpected(name.error());
      auto image = text(value[1]);
      if (!image) return std::unexpected(image.error());
      return AttachedPhoto{std::move(*name), std::move(*image)};
    }
    if (auto ok = record(value, at, "AttachedPhoto", {"name", "image"}); !ok) return std::unexpected(ok.error());
    auto name = text(value["name"]);
    if (!name) return std::unexpected(name.error());
    auto image = text(value["image"]);
    if (!image) return std::unexpected(image.error());
    return AttachedPhoto{std::move(*name), std::move(*image)};
  }

  std::expected<std::vector<pemrik_ask::Exchange>, std::string> exchanges(const json& value, const std::string& at) const {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<pemrik_ask::Exchange> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto& item = value[i];
      if (auto repeated = repeated_key(child(at, i))) return std::unexpected(fmt::format("duplicate field `{}`", *repeated));
      auto exchange = pemrik_ask::read_exchange(item);
      if (!exchange) return std::unexpected(exchange.error());
      out.push_back(std::move(*exchange));
    }
    return out;
  }

  const ArgumentsJson::Tree& tree_;
  const std::string& at_;
};

std::expected<ArgumentsJson, JsonError> ArgumentsJson::parse(std::string_view text) {
  auto tree = parse_tree(text);
  if (!tree) return std::unexpected(tree.error());
  return ArgumentsJson(std::move(*tree), "");
}

std::expected<ArgumentsJson::Message, JsonError> ArgumentsJson::parse_message(std::string_view text) {
  auto tree = parse_tree(text);
  if (!tree) return std::unexpected(tree.error());
  const auto& value = (*tree)->value;
  auto name = value.is_object() ? value.find("cmd") : value.end();
  if (!value.is_object() || name == value.end() || !name->is_string())
    return std::unexpected(JsonError{"a call is an object with the command's name under \"cmd\"", 0, 0});
  std::string command = name->get<std::string>();
  return Message{std::move(command), ArgumentsJson(std::move(*tree), "/args")};
}

std::expected<Arguments, std::string> read_arguments(const Command& command, const ArgumentsJson& json) {
  return ArgumentReader(json).read(command);
}

}  // namespace pemrik_desktop
