// The Claude data export (one .zip, or the files its e-mail links to: numbered conversation
// parts, users, projects, memory and a manifest, picked together as a folder) brought into
// the drive: one document per conversation filed by account, the projects and Claude's
// memory beside them. The import dispatch runs `import` for the connector "claude".
#pragma once

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::chats::claude {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// The accounts of one users file: an array of users or a single one.
std::vector<Account> users(const nlohmann::json& value);
// The conversation record of one element of a conversations file, or absent when it is not
// one; `account_id` gets the owner's user id.
std::optional<grok::Conversation> read_conversation(const nlohmann::json& element,
                                                    std::optional<std::string>& account_id);

}  // namespace pemrik_core::ingest::chats::claude
