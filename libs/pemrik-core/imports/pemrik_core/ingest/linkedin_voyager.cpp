#include "pemrik_core/ingest/linkedin_voyager.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/chats.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::linkedin::voyager {
namespace {

using nlohmann::json;
using json_fields::member;

std::optional<std::int64_t> integer(const json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return value->get<std::int64_t>();
}

// The member object a participant or sender carries at /participantType/member.
const json* member_of(const json& value) {
  const auto* type = member(value, "participantType");
  return type ? member(*type, "member") : nullptr;
}

// Milliseconds that fall in the calendar's years -32767 to 32767.
bool valid_milliseconds(std::int64_t ms) {
  const std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  return chats::from_unix(seconds).has_value();
}

}  // namespace

std::optional<std::string> text(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (const auto* inner = member(*value, "text"); inner && inner->is_string()) return inner->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> full_name(const json& person) {
  auto name = filing::doc::one_line(text(member(person, "firstName")).value_or("") + " " +
                            text(member(person, "lastName")).value_or(""));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> attachment(const json& value) {
  if (!value.is_object()) return std::nullopt;
  if (const auto* file = member(value, "file")) {
    const auto name = filing::doc::one_line(text(member(*file, "name")).value_or(""));
    return name.empty() ? std::string("[file]") : "[file: " + name + "]";
  }
  if (member(value, "vectorImage")) return "[photo]";
  if (member(value, "video")) return "[video]";
  if (member(value, "audio")) return "[voice message]";
  return std::nullopt;
}

json elements(const json& value) {
  const json* root = &value;
  if (const auto* data = member(value, "data")) {
    if (!data->is_object()) return json::array();
    root = data;
  }
  if (const auto* list = member(*root, "elements")) return list->is_array() ? *list : json::array();
  if (root->is_object()) {
    for (const auto& [name, inner] : root->items()) {
      if (const auto* list = member(inner, "elements")) return list->is_array() ? *list : json::array();
    }
  }
  return json::array();
}

std::optional<Me> me(const json& value) {
  std::vector<const json*> candidates;
  if (const auto* included = member(value, "included"); included && included->is_array())
    for (const auto& element : *included) candidates.push_back(&element);
  const auto* data = member(value, "data");
  candidates.push_back(data ? data : &value);
  for (const auto* candidate : candidates) {
    if (!candidate->is_object()) continue;
    const auto* type = member(*candidate, "$type");
    const bool mini = type && type->is_string() && type->get_ref<const std::string&>().find("MiniProfile") != std::string::npos;
    if (!mini && !member(*candidate, "firstName")) continue;
    Me out;
    auto name = full_name(*candidate);
    if (!name) return std::nullopt;
    out.name = std::move(*name);
    if (auto id = text(member(*candidate, "publicIdentifier")); id && !id->empty()) out.public_id = std::move(*id);
    const auto urn = text(member(*candidate, "entityUrn")).value_or("");
    const auto last = urn.substr(urn.rfind(':') == std::string::npos ? 0 : urn.rfind(':') + 1);
    if (last.empty()) return std::nullopt;
    out.urn = "urn:li:fsd_profile:" + last;
    return out;
  }
  return std::nullopt;
}

std::vector<Conversation> conversations(const json& value) {
  std::vector<Conversation> out;
  for (const auto& element : elements(value)) {
    auto urn = text(member(element, "entityUrn"));
    if (!urn) continue;
    Conversation conversation;
    conversation.urn = *urn;
    if (const auto* people = member(element, "conversationParticipants"); people && people->is_array()) {
      for (const auto& person : *people) {
        if (const auto* found = member_of(person))
          if (auto name = full_name(*found)) conversation.participants.push_back(std::move(*name));
      }
    }
    if (const auto backend = text(member(element, "backendUrn"))) {
      constexpr std::string_view kThread = "messagingThread:";
      if (const auto at = backend->find(kThread); at != std::string::npos)
        conversation.id = std::string(filing::doc::strip(std::string_view(*backend).substr(at + kThread.size())));
    }
    if (conversation.id.empty()) {
      const std::string_view whole = *urn;
      const auto comma = whole.rfind(',');
      if (whole.ends_with(')') && comma != std::string_view::npos)
        conversation.id = std::string(filing::doc::strip(whole.substr(comma + 1, whole.size() - comma - 2)));
      if (conversation.id.empty()) conversation.id = *urn;
    }
    conversation.title = filing::doc::one_line(text(member(element, "title")).value_or(""));
    conversation.last_activity = integer(member(element, "lastActivityAt")).value_or(0);
    out.push_back(std::move(conversation));
  }
  return out;
}

std::vector<LiveMessage> messages(const json& value) {
  std::vector<LiveMessage> out;
  for (const auto& element : elements(value)) {
    const auto delivered = integer(member(element, "deliveredAt"));
    if (!delivered || !valid_milliseconds(*delivered)) continue;
    const auto* sender = member(element, "sender");
    if (!sender) continue;
    LiveMessage message;
    message.at = Time{std::chrono::milliseconds{*delivered}};
    std::optional<std::string> from;
    if (const auto* found = member_of(*sender)) from = full_name(*found);
    if (!from) {
      if (const auto* profile = member(*sender, "memberProfile")) from = full_name(*profile);
    }
    message.from = from.value_or("LinkedIn Member");
    message.text = std::string(filing::doc::strip(text(member(element, "body")).value_or("")));
    if (const auto* parts = member(element, "renderContent"); parts && parts->is_array()) {
      for (const auto& part : *parts) {
        const auto shown = attachment(part);
        if (!shown) continue;
        message.text = message.text.empty() ? *shown : message.text + " " + *shown;
      }
    }
    if (message.text.empty()) continue;
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace pemrik_core::ingest::linkedin::voyager
