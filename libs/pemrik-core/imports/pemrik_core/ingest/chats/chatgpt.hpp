// The ChatGPT data export (the .zip ChatGPT e-mails, or the folder it unzips to, its
// conversations in one file or in numbered parts) brought into the drive as one document
// per conversation, filed by account, with the pictures the conversations show. The import
// dispatch runs `import` for the connector "chatgpt".
#pragma once

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::chats::chatgpt {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// Whether a lower-cased file name is a conversations file or one numbered part of it.
bool is_conversations_file(std::string_view name);
// The account of one user.json.
std::vector<Account> user(const nlohmann::json& value);
// The node values of the branch the user last saw, root first.
std::vector<const nlohmann::json*> branch(const nlohmann::json& conversation);
// The conversation record of one element of a conversations file, or absent when it is not
// one.
std::optional<grok::Conversation> read_conversation(const nlohmann::json& element);
// The warning about parts of a split export that are not in the archive.
std::optional<std::string> missing_parts(filing::archive::Archive& archive, const std::vector<std::string>& files);
// The entry, among the names in order, that holds the picture with this file id.
std::optional<std::string> exported_file(const std::vector<std::string>& names, std::string_view id);

}  // namespace pemrik_core::ingest::chats::chatgpt
