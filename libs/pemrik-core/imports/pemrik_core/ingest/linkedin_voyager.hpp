// The JSON that LinkedIn's own pages fetch, as the in-app LinkedIn window's page script hands
// it over: who is signed in, the conversations of a messaging page and the messages of one
// conversation. The window builds `linkedin::LiveConversation`s from these and files them with
// `linkedin::file_live`. Pure readers: what doesn't have the expected shape is left out.
#pragma once

#include "pemrik_core/ingest/linkedin.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::ingest::linkedin::voyager {

struct Me {
  std::string name;
  std::string urn;  // "urn:li:fsd_profile:{id}"
  std::optional<std::string> public_id;
};

struct Conversation {
  std::string urn;
  std::string id;
  std::string title;
  std::vector<std::string> participants;
  std::int64_t last_activity = 0;  // milliseconds; 0 when not given
};

// The member signed in, from the answer for the member's own profile.
std::optional<Me> me(const nlohmann::json& value);
// The conversations of a conversations page, in the page's order.
std::vector<Conversation> conversations(const nlohmann::json& value);
// The messages of one conversation's page, in the page's order.
std::vector<LiveMessage> messages(const nlohmann::json& value);

// The page's list of elements (under "data", or the first member holding "elements").
nlohmann::json elements(const nlohmann::json& value);
// A string, or the "text" string of an object.
std::optional<std::string> text(const nlohmann::json* value);
// "firstName" and "lastName" of a member object.
std::optional<std::string> full_name(const nlohmann::json& member);
// "[file: name]", "[photo]", "[video]" or "[voice message]" for an attachment.
std::optional<std::string> attachment(const nlohmann::json& value);

}  // namespace pemrik_core::ingest::linkedin::voyager
