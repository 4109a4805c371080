/*
 * Parses the text of an AI service into JSON values, reads members from them with a plain fallback
 * when the kind is unexpected, and writes values back as compact text. Depth is checked before
 * parsing because copying or writing a value recurses once per level. Writing takes two walks over
 * the value, one to estimate the length and one to append the text.
 */
#include "pemrik_ask/service_json.hpp"

#include "pemrik_core/json_text.hpp"

namespace pemrik_ask::service_json {

std::optional<nlohmann::json> parse(std::string_view text) {
  if (!pemrik_core::json_text::nests_within(text, kDeepest)) return std::nullopt;
  // The last argument turns exceptions off, so broken text gives a discarded value, caught on the
  // next line.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The pointer leads into object and is good only while object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto at = object.find(key);
  return at == object.end() ? nullptr : &*at;
}

std::string string_at(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::uint64_t> count(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Covers integers stored as signed, such as one set from an int in code. 5 gives 5, while -1 and
  // 5.0 give nothing.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

std::uint64_t count_at(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value ? count(*value).value_or(0) : 0;
}

std::string first_characters(std::string_view text, std::size_t most) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and aren't counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts where the next character starts, never inside one: "aéb" with most 2 stops at byte 3
    // and gives "aé".
    if (characters++ == most) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

namespace {

// The JSON library's compact form, written by hand for strings (most of a request body is
// conversation text, which the library's writer escapes a byte at a time).
void write(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) out += ',';
        first = false;
        const std::string& key = member.key();
        pemrik_core::json_text::append_mended_string(out, key);
        out += ':';
        write(out, *member);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) out += ',';
        write(out, value[i]);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      pemrik_core::json_text::append_mended_string(out, value.get_ref<const std::string&>());
      return;
    default: out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// About the length of the written value, so its text is allocated once.
std::size_t estimate(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      std::size_t total = 2;
      // The 4 stands for two quotes, a colon and a comma, so {"a":1} is estimated at 2 + 1 + 4 + 8
      // = 15 bytes for 7 written.
      for (auto member = value.begin(); member != value.end(); ++member) total += member.key().size() + 4 + estimate(*member);
      return total;
    }
    case nlohmann::json::value_t::array: {
      std::size_t total = 2;
      for (const auto& item : value) total += 1 + estimate(item);
      return total;
    }
    case nlohmann::json::value_t::string: return value.get_ref<const std::string&>().size() + 2;
    default: return 8;
  }
}

}  // namespace

std::string dump(const nlohmann::json& value) {
  std::string out;
  const std::size_t size = estimate(value);
  // The extra sixteenth leaves room for escapes; a low estimate costs only another allocation.
  out.reserve(size + size / 16);
  write(out, value);
  return out;
}

}  // namespace pemrik_ask::service_json
