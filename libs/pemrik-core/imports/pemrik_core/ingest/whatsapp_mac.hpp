// Reading WhatsApp for Mac's chats from the app's own SQLite databases in its group
// container: the chats, their messages and the names of the people in them, for the
// WhatsApp for Mac sync; `look` (how much there is, for connecting and the app's status) and
// `stamp` (whether the app wrote anything new, for the background loop). The app's files are
// opened for reading once, only to learn whether this program may read them; every query
// runs on a private temporary copy. Every function takes the container folder, so a
// container copied from the computer it was made on can be read here.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/links/temp_copy.hpp"
#include "pemrik_core/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::whatsapp_mac {

// WhatsApp's own id endings: people by phone number, groups, linked identities.
inline constexpr std::string_view kPhoneSuffix = "@s.whatsapp.net";
inline constexpr std::string_view kGroupSuffix = "@g.us";
inline constexpr std::string_view kLinkedSuffix = "@lid";
// Seconds from 1970-01-01 to 2001-01-01, where WhatsApp's times start.
inline constexpr std::int64_t kAppleEpoch = 978'307'200;

inline constexpr std::string_view kNotAllowed =
    "Pemrik isn't allowed to read the WhatsApp chats in the folder chosen for them: make that folder and its files "
    "readable by you, then try again";
inline constexpr std::string_view kNotSetUp =
    "No chats of WhatsApp for Mac were found: choose the copied folder group.net.whatsapp.WhatsApp.shared of "
    "WhatsApp for Mac, then try again, or import a chat exported from WhatsApp instead";

// The app's group container on this computer: none here, since WhatsApp for Mac has no app
// for this computer; a copied container is passed to the functions below by its path.
std::optional<std::filesystem::path> default_container();

// Who is who, read once when the store opens.
struct Names {
  std::map<std::string, std::string> address_book;   // by WhatsApp id and by linked identity
  std::map<std::string, std::string> phone_of;       // linked identity → phone-number id
  std::map<std::string, std::string> chat_titles;    // one-to-one chat id → its title
  std::map<std::string, std::string> profile_names;  // push names and linked accounts' names

  // The phone-number id behind a linked identity, else the id itself.
  std::string person(std::string_view id) const;
  // The best name of a person: address book, chat title, profile name, "+{digits}", "Unknown".
  std::string of(std::string_view id) const;
  // From the chat database: chat titles and profile names.
  Status read_chats(const sqlite::Database& chats);
  // From the linked-identity database in the container; missing or unreadable is fine.
  void read_accounts(const std::filesystem::path& container);
};

struct Chat {
  std::string jid;
  std::string name;
  bool group = false;
};
using Chats = std::map<std::int64_t, Chat>;

// One message as read.
struct Row {
  std::int64_t pk = 0;
  std::int64_t chat = 0;
  std::int64_t kind = 0;
  bool from_me = false;
  double date = 0;  // seconds since 2001-01-01 UTC
  std::optional<std::string> stanza, text, member, title, vcard;
  std::optional<double> latitude, longitude;
};

// The messages of each chat, in chat-key order, and the highest message key seen.
struct Messages {
  std::vector<std::pair<std::int64_t, std::vector<Row>>> groups;
  std::int64_t highest = 0;
};

// What the databases hold, for connecting and the app's status.
struct Found {
  std::uint64_t chats = 0;
  std::uint64_t messages = 0;
  std::optional<std::string> newest;  // local RFC 3339 time of the latest message
  // {"chats":…,"messages":…,"newest":…}, "newest" left out when there is none.
  std::string json() const;
};

// A private copy of one database with its companions, opened (closed before the copy goes).
struct Copy {
  links::browser::TempCopy files;
  sqlite::Database db;
};
Result<Copy> copy_of(const std::filesystem::path& database);

// The opened databases of one run; the copy goes when the store is dropped.
class Store {
public:
  // None when WhatsApp for Mac is not set up in the container.
  static Result<std::optional<Store>> open(const std::filesystem::path& container);

  // The chats to read: groups for "groups", one-to-one chats for "chats"; hidden and
  // removed chats never.
  Result<Chats> chats(const std::vector<std::string>& services) const;
  // Messages above the key `after` or dated at or after `since`, of the given chats.
  Result<Messages> messages(std::int64_t after, double since, const Chats& chats) const;

  const std::string& me() const { return me_; }
  const Names& names() const { return names_; }
  const sqlite::Database& database() const { return copy_.db; }

private:
  Store(Copy copy, Names names, std::string me)
      : copy_(std::move(copy)), names_(std::move(names)), me_(std::move(me)) {}
  Copy copy_;
  Names names_;
  std::string me_;
};

// An SQLite failure of the chat database, in the sentence WhatsApp's readers show.
Error unknown(const Error& failure);

// None when WhatsApp for Mac is not set up in the container.
Result<std::optional<Found>> look(const std::filesystem::path& container);

// "{size}@{modified ns} {size}@{modified ns}" of the chat database and its write-ahead log
// ("-" for a missing one): two metadata reads that tell whether WhatsApp wrote something.
std::string stamp(const std::filesystem::path& container);

}  // namespace pemrik_core::ingest::whatsapp_mac
