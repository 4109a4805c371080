// The account archive X (formerly Twitter) lets a user download, brought into the drive:
// posts (replies, reposts, long posts, their photos and videos) and liked posts as month
// ledgers, direct messages one thread per conversation. Its files are scripts that assign a
// JSON array ("window.YTD.tweets.part0 = [...]"). The import dispatch runs `import` for the
// connector "x".
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/threads.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::twitter {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// The member's string with white-space runs collapsed; absent when missing, no string or blank.
std::optional<std::string> text(const nlohmann::json& value, std::string_view key);
// An identifier: a number in decimal, a string trimmed; absent otherwise or when blank.
std::optional<std::string> id_text(const nlohmann::json& value);
// The file name of a web address: after the last "/", before any "?" or "#".
std::string url_file(std::string_view address);

// The JSON a script file assigns: leading byte-order marks and white space dropped, what
// follows the first "=" when it starts with "window.", trailing ";" dropped. Absent when
// that isn't JSON.
std::optional<nlohmann::json> script_json(std::string_view text);
// An archive file read that way; "{name} can't be read" when it isn't JSON.
Result<nlohmann::json> read_script(filing::archive::Archive& archive, std::string_view name);

// One long post: its text as exported, and that text with its short links expanded.
struct NoteTweet {
  std::string text;
  std::string full_text;
};

// The archive's long posts, by identifier and by the second they were made.
struct NoteTweets {
  std::map<std::string, NoteTweet> by_id;
  std::map<std::int64_t, std::vector<std::string>> by_second;

  // Adds one element of a long-post file; elements without identifier or text are passed over.
  void add(const nlohmann::json& element);
  // The long post whose text starts like the post's (entities decoded, white space
  // collapsed, its first 40 characters without a trailing ellipsis, at least 10 of them),
  // made within a second of it.
  const NoteTweet* find(std::string_view post_text, std::int64_t second) const;
};

// What the import knows of X users: the account's own identifier and screen names by identifier.
struct People {
  std::optional<std::string> me;
  std::map<std::string, std::string> names;

  // "@name" for a known user, "user {id}" for another, "Someone" without an identifier.
  std::string name(const std::optional<std::string>& id) const;
};

// One direct-message conversation record (the "dmConversation" of a file's element) filed
// as a thread in `folder`.
Status write_conversation(const Drive& drive, threads::Media& media, threads::Chats& chats, const VPath& folder,
                          const nlohmann::json& conversation, const People& people, filing::Report& report);

}  // namespace pemrik_core::ingest::twitter
