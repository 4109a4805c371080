// The importer of WhatsApp chat exports ("Export chat" on a phone, with or without media):
// one export, a folder of several or a zip of zips. Each chat becomes one folder in the
// vault's WhatsApp source with a day log per year and its media copied and linked beside it;
// re-importing a newer export lands in the same folder and the same day log. The WhatsApp
// for Mac sync shares its import state, chat keys and day-log identities, so both roads meet
// in one folder per chat.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/whatsapp_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::whatsapp {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

// The sentence a pick without any WhatsApp chat in it is refused with.
inline constexpr std::string_view kNotAnExport =
    "this doesn't look like a WhatsApp export: in WhatsApp open the chat, tap its name (on Android \u22ee \u2192 More), "
    "then Export chat";

// Whether an archive entry's last name, lower-cased, names a chat file.
bool chat_files(std::string_view lowered_file_name);
// The chat a file name announces ("WhatsApp Chat with Ana (2).txt" gives "Ana"), or none.
std::optional<std::string> chat_from_file_name(std::string_view file_name);
// The name without a final ".txt" or ".zip" in any letter case.
std::string_view strip_extension(std::string_view file_name);

// A placeholder for media the export left out ("<Media omitted>", "image omitted", …).
bool is_omitted(std::string_view text);
// An attachment note in any of its forms, or an omitted placeholder.
bool is_attachment(std::string_view text);

// The chat's name with white space runs made one space, trimmed, in lower case; and that
// form in NFC, lower-cased again. Both roads into a chat's folder key it so.
std::string legacy_key(std::string_view name);
std::string chat_key(std::string_view name);

// "{16 hex digits of FNV-1a of 'YYYY-MM-DD HH:MM:SS|author'}-{n}", n counting the messages
// of the chat file so far that gave that hash (counted in `counts`, by hash).
using IdCounts = std::unordered_map<std::uint64_t, std::uint64_t>;
std::string message_id(IdCounts& counts, const WallClock& time, std::string_view author);

}  // namespace pemrik_core::ingest::whatsapp
