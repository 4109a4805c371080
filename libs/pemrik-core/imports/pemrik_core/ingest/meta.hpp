// Meta's JSON exports (Facebook and Messenger, Instagram): the repair of their mis-encoded
// text, the readers every Meta file goes through, the Messenger and Instagram conversations
// filed through the thread writer beside this file, and the Facebook importer itself, which
// the import dispatch runs for the connector "facebook". The Instagram importer shares all but
// the last.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/threads.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}
namespace pemrik_core::ingest::steps {
class Steps;
}

namespace pemrik_core::ingest::facebook {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// Meta writes every UTF-8 byte of non-ASCII text as a character of its own ("é" arrives as
// "Ã©"). A text of characters up to U+00FF whose bytes, one a character, are valid UTF-8 is
// that UTF-8; any other text (ASCII, correct Latin-1 letters, anything above U+00FF) stays.
std::string fix_text(std::string_view text);
// `fix_text` of every string of the value, member names included; objects whose names
// change are rebuilt in the new name order. Values without non-ASCII text are left untouched.
void fix_json(nlohmann::json& value);
// The entry read as JSON and repaired, or the read error.
Result<nlohmann::json> read_meta_json(filing::archive::Archive& archive, std::string_view name);
// The records of a Meta file: a bare array's elements; else those of the first listed member
// that holds an array; else those of the first member (in name order) that holds an array.
std::vector<const nlohmann::json*> records(const nlohmann::json& value, std::initializer_list<std::string_view> members);

// The list line of one attached photo or video ("📷 [caption](media/name)"), its file copied
// into the folder when the export holds it; the link points below `prefix`.
Result<std::string> media_line(const Drive& drive, threads::Media& media, const nlohmann::json& value, const VPath& folder,
                               std::string_view prefix, bool captions, filing::Report& report);

// One ledger entry: when, under which key, what line.
struct LedgerLine {
  std::chrono::sys_seconds at;
  std::string key;
  std::string line;
};

// The entry of one post record; absent for a record without a time or anything to show.
Result<std::optional<LedgerLine>> post_line(const Drive& drive, threads::Media& media, const nlohmann::json& record,
                                            const VPath& posts, filing::Report& report);
// The entry of one comment record; absent without a time, or without text and media.
Result<std::optional<LedgerLine>> comment_line(const Drive& drive, threads::Media& media, const nlohmann::json& record,
                                               const VPath& comments, filing::Report& report);

// Every conversation of the export filed into `folder` through the thread store: each
// thread folder (its numbered files, from inbox, archived threads and the other categories
// alike) as one conversation, then each secure-storage file alone. True when the export held
// any conversation. Files that can't be read become warnings. With `skipping`, a conversation
// whose files and filed documents are as the last run left them is passed over.
Result<bool> import_meta_chats(const Drive& drive, filing::archive::Archive& archive, threads::Media& media, threads::Chats& chats,
                               const VPath& folder, filing::Report& report, steps::Steps* skipping = nullptr);
// One conversation from the values of its files, in reading order, under its label.
Status write_meta_chat(const Drive& drive, threads::Media& media, threads::Chats& chats, const VPath& folder, std::string_view label,
                       const std::vector<nlohmann::json>& values, filing::Report& report);

// What one conversation file gives its thread, written out as JSON text: read straight
// from the file's text (absent where that reading leaves the file to the JSON library), and
// from the file's value. The fuzz target holds the two side by side.
std::optional<std::string> chat_fields_of_text(std::string_view text);
std::string chat_fields_of_value(const nlohmann::json& value);

// The entry names, as stored, whose whole name in lower case passes the test.
std::vector<std::string> entries_where(const filing::archive::Archive& archive,
                                       const std::function<bool(std::string_view lowered)>& test);
// Whether the archive looks like an HTML export of a Meta service.
bool is_html_export(const filing::archive::Archive& archive);
// Seconds since 1970-01-01 UTC when the value is an integer that fits 64 signed bits and the
// calendar can show it.
std::optional<std::chrono::sys_seconds> integer_time(const nlohmann::json& value);

}  // namespace pemrik_core::ingest::facebook
