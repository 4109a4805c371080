// The Google Contacts copy of one Google account: one Markdown document per contact in the
// account's contacts folder; later runs read what changed through the People API's sync
// token, and a contact deleted in Google keeps its document, marked removed. The Google
// account sync runs it as its "contacts" part.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gcontacts/documents.hpp"
#include "pemrik_sync/services.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gcontacts {

struct ContactsState {
  std::optional<std::string> sync_token;
  bool operator==(const ContactsState&) const = default;
};
// "sync contacts {vault} {account}".
std::string state_key(std::string_view vault, std::string_view account);
std::string to_text(const ContactsState& state);
Result<ContactsState> from_text(std::string_view text);

struct People {
  std::vector<nlohmann::json> people;
  std::optional<std::string> sync_token;
};
// Every person of every page, and the last page's sync token.
Result<People> list(const google::Google& client, std::string_view address, const std::optional<std::string>& sync_token);

Result<services::Report> sync_contacts(const services::GooglePart& part);

}  // namespace pemrik_sync::gcontacts
