/*
 * Turns the databases of one container into typed chats and messages. Store::open tests whether
 * the chat database may be read, copies it, then gathers names from the chat database, the address
 * book and the linked accounts, in that order, because the last of these just fills gaps.
 * Store::chats picks the chats, and its result is the filter Store::messages applies to the rows.
 * A failure to read chats, titles or messages reaches the caller as an error, while push names,
 * the other databases and the preferences merely leave names out. stamp stands apart: it looks at
 * file metadata alone.
 */
#include "pemrik_core/ingest/whatsapp_mac.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::whatsapp_mac {
namespace {

constexpr const char* kChatDatabase = "ChatStorage.sqlite";
constexpr const char* kPreferences = "Library/Preferences/group.net.whatsapp.WhatsApp.shared.plist";
// 16 MiB, far below what the 32-bit length handed to plist_from_memory can hold.
constexpr std::uint64_t kMostPreferences = 16ull * 1024 * 1024;

// SQLite's own text, kept for the sentence its reader finally wraps it in.
Error raw(std::string_view message) { return error::Live{std::string(message)}; }

// Gets back the bare text that `raw` stored, so that `unknown` and `unreadable` can put it inside
// their own sentence.
std::string text_of(const Error& failure) {
  if (const auto* live = failure.get_if<error::Live>()) return live->sentence;
  return failure.message();
}

// A failure to copy or open one of the app's databases.
Error unreadable(const std::string& text) {
  // The search is case-sensitive, so the first letter is left off to match both "Permission" and
  // "permission".
  if (text.find("ermission") != std::string::npos || text.find("not permitted") != std::string::npos)
    return error::Live{std::string(kNotAllowed)};
  return error::Live{"couldn't read WhatsApp's chats: " + text};
}

bool blank(std::string_view text) { return filing::doc::strip(text).empty(); }

bool has(const std::vector<std::string>& services, std::string_view wanted) {
  return std::find(services.begin(), services.end(), wanted) != services.end();
}

// Runs the query over each row until the end; a row that cannot be read ends the reading
// quietly. For the optional databases, whose failures only leave names missing.
template <typename Each>
void each_row(const sqlite::Database& db, std::string_view sql, Each&& each) {
  // A query that can't be prepared, for example because its table doesn't exist, counts as no rows
  // at all.
  auto statement = db.prepare(sql);
  if (!statement) return;
  for (;;) {
    auto row = statement->step();
    if (!row || !*row) return;
    // The same statement object is passed for every row, so the callback has to take its values
    // out before it returns.
    each(*statement);
  }
}

// The user's own name from the app's preferences. Whatever goes wrong on the way gives none, and
// Store::open then uses "You".
std::optional<std::string> own_name(const fs::path& container) {
  auto bytes = files::read_start(container / kPreferences, kMostPreferences);
  if (!bytes || bytes->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
  if (root == nullptr) return std::nullopt;
  // Frees the whole tree on every return below. `value` is borrowed from that tree and must not be
  // freed by itself.
  const std::unique_ptr<void, void (*)(plist_t)> owned(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t value = plist_dict_get_item(root, "FullUserName");
  if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  char* text = nullptr;
  plist_get_string_val(value, &text);
  if (text == nullptr) return std::nullopt;
  // libplist hands over an allocated string, so it is copied into `name` before the free.
  std::string name = filing::doc::one_line(unicode::valid_utf8(text));
  std::free(text);
  if (name.empty()) return std::nullopt;
  return name;
}

// Links names and ids for people who may appear under a phone-number id, a linked identity or
// both. Without a usable database the tables simply stay as they are.
void read_address_book(Names& names, const fs::path& container) {
  auto copy = copy_of(container / "ContactsV2.sqlite");
  if (!copy) return;
  each_row(copy->db, "SELECT ZWHATSAPPID, ZLID, ZFULLNAME FROM ZWAADDRESSBOOKCONTACT", [&](const sqlite::Statement& row) {
    auto id = row.optional_text(0);
    auto lid = row.optional_text(1);
    auto full = row.optional_text(2);
    // Two layers are tested: `!id` means the column couldn't be read, `!*id` on the next line
    // means it was NULL.
    if (!id || !lid || !full) return;
    if (!*id && !*lid) return;
    const bool named = *full && !blank(**full);
    if (named) names.address_book[*id ? **id : **lid] = **full;
    if (*id && *lid) {
      if (named) names.address_book[**lid] = **full;
      names.phone_of[**lid] = **id;
    }
  });
}

// Empty text is refused, so an id that is nothing but the suffix never becomes a lone "+".
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<fs::path> default_container() { return std::nullopt; }

std::string Found::json() const {
  nlohmann::ordered_json out;
  out["chats"] = chats;
  out["messages"] = messages;
  if (newest) out["newest"] = *newest;
  return out.dump();
}

Error unknown(const Error& failure) {
  return error::Live{"WhatsApp keeps its chats in a way this version of Pemrik can't read yet: " + text_of(failure)};
}

// Both failures go through `unreadable`, so a refused permission gives the same advice whether it
// showed while copying or while opening.
Result<Copy> copy_of(const fs::path& database) {
  auto files = links::browser::TempCopy::of(database, "whatsapp");
  if (!files) return fail(unreadable(files.error().message()));
  auto db = sqlite::Database::open_copy(files->path(), raw);
  if (!db) return fail(unreadable(text_of(db.error())));
  return Copy{std::move(*files), std::move(*db)};
}

std::string Names::person(std::string_view id) const {
  if (const auto it = phone_of.find(std::string(id)); it != phone_of.end()) return it->second;
  return std::string(id);
}

std::string Names::of(std::string_view id) const {
  const auto p = person(id);
  // The table decides before the key does: an address-book name under the phone-number id beats a
  // chat title under the linked identity. The readers below and above keep blank names out of the
  // tables, so the first hit can be returned.
  for (const auto* table : {&address_book, &chat_titles, &profile_names}) {
    for (const std::string& key : {std::string(id), p}) {
      if (const auto it = table->find(key); it != table->end()) return filing::doc::one_line(it->second);
    }
  }
  if (std::string_view(p).ends_with(kPhoneSuffix)) {
    const auto digits = std::string_view(p).substr(0, p.size() - kPhoneSuffix.size());
    if (all_digits(digits)) return "+" + std::string(digits);
  }
  return "Unknown";
}

// The title query must succeed, and Store::open reports its failure as a database that can't be
// understood. The push names after it are optional.
Status Names::read_chats(const sqlite::Database& chats) {
  auto titles = chats.prepare(
      "SELECT ZCONTACTJID, ZPARTNERNAME FROM ZWACHATSESSION WHERE ZCONTACTJID IS NOT NULL AND ZPARTNERNAME IS NOT NULL "
      "AND ZCONTACTJID NOT LIKE '%" +
      std::string(kGroupSuffix) + "'");
  if (!titles) return fail(titles.error());
  for (;;) {
    auto row = titles->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = titles->text(0);
    if (!id) return fail(id.error());
    auto name = titles->text(1);
    if (!name) return fail(name.error());
    // A title starting with "+" would outrank the profile name in `of`, so it is dropped and a
    // push name gets its chance.
    if (blank(*name) || filing::doc::strip(*name).starts_with('+')) continue;
    chat_titles[*id] = *name;
  }
  each_row(chats, "SELECT ZJID, ZPUSHNAME FROM ZWAPROFILEPUSHNAME", [&](const sqlite::Statement& row) {
    auto id = row.optional_text(0);
    auto name = row.optional_text(1);
    if (id && name && *id && *name && !blank(**name)) profile_names[**id] = **name;
  });
  return {};
}

// Has to run after read_chats and read_address_book: try_emplace leaves the push names and phone
// links they found untouched and adds those still missing.
void Names::read_accounts(const fs::path& container) {
  auto copy = copy_of(container / "LID.sqlite");
  if (!copy) return;
  each_row(copy->db, "SELECT ZIDENTIFIER, ZDISPLAYNAME, ZPHONENUMBER FROM ZWAZACCOUNT", [&](const sqlite::Statement& row) {
    auto id = row.optional_text(0);
    auto display = row.optional_text(1);
    auto phone = row.optional_text(2);
    if (!id || !display || !phone || !*id) return;
    if (*display && !blank(**display)) profile_names.try_emplace(**id, **display);
    std::string digits;
    if (*phone)
      for (char c : **phone)
        if (c >= '0' && c <= '9') digits += c;
    if (!digits.empty()) phone_of.try_emplace(**id, digits + std::string(kPhoneSuffix));
  });
}

Result<std::optional<Store>> Store::open(const fs::path& container) {
  const auto database = container / kChatDatabase;
  // Only a test of whether the file may be read; SQLite never opens the app's own files.
  if (const files::Descriptor probe(::open(database.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)); !probe) {
    // errno still belongs to the `open` above, so nothing may be called before this test. Other
    // failures, such as a missing file, count as not set up.
    if (errno == EACCES || errno == EPERM) return fail(error::Live{std::string(kNotAllowed)});
    return std::optional<Store>();
  }
  auto copy = copy_of(database);
  if (!copy) return fail(copy.error());
  Names names;
  if (auto read = names.read_chats(copy->db); !read) return fail(unknown(read.error()));
  read_address_book(names, container);
  names.read_accounts(container);
  return std::optional<Store>(Store(std::move(*copy), std::move(names), own_name(container).value_or("You")));
}

Result<Chats> Store::chats(const std::vector<std::string>& services) const {
  const bool singles = has(services, "chats");
  const bool groups = has(services, "groups");
  // A NULL title is read as empty text and a NULL flag as 0, so such chats are still listed.
  auto query = copy_.db.prepare(
      "SELECT Z_PK, ZCONTACTJID, COALESCE(ZPARTNERNAME, '') FROM ZWACHATSESSION WHERE ZCONTACTJID IS NOT NULL AND "
      "COALESCE(ZHIDDEN, 0) = 0 AND COALESCE(ZREMOVED, 0) = 0");
  if (!query) return fail(unknown(query.error()));
  Chats out;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(unknown(row.error()));
    if (!*row) break;
    auto key = query->integer(0);
    if (!key) return fail(unknown(key.error()));
    auto id = query->text(1);
    if (!id) return fail(unknown(id.error()));
    auto title = query->text(2);
    if (!title) return fail(unknown(title.error()));
    const std::string_view jid = *id;
    Chat chat;
    if (jid.ends_with(kGroupSuffix)) {
      if (!groups) continue;
      chat.jid = *id;
      chat.group = true;
    } else {
      // One-to-one ids with neither of these endings are left out, whatever was asked for.
      if (!singles || !(jid.ends_with(kPhoneSuffix) || jid.ends_with(kLinkedSuffix))) continue;
      // A linked identity is swapped for its phone-number id where known, so the sync finds the
      // same claim, and with it the same folder, under either id.
      chat.jid = names_.person(jid);
    }
    chat.name = filing::doc::one_line(*title);
    // An untitled chat takes the person's name, which at worst is "Unknown".
    if (chat.name.empty()) chat.name = names_.of(chat.jid);
    out[*key] = std::move(chat);
  }
  return out;
}

// Takes rows that are new by key and also recent ones by date, so a late change to a recent
// message is read again. The outer joins keep messages that have no group member or media item.
Result<Messages> Store::messages(std::int64_t after, double since, const Chats& chats) const {
  auto query = copy_.db.prepare(
      "SELECT m.Z_PK, m.ZCHATSESSION, COALESCE(m.ZMESSAGETYPE, 0), COALESCE(m.ZISFROMME, 0), m.ZMESSAGEDATE, "
      "m.ZSTANZAID, m.ZTEXT, g.ZMEMBERJID, i.ZTITLE, i.ZVCARDNAME, i.ZLATITUDE, i.ZLONGITUDE FROM ZWAMESSAGE m LEFT "
      "JOIN ZWAGROUPMEMBER g ON g.Z_PK = m.ZGROUPMEMBER LEFT JOIN ZWAMEDIAITEM i ON i.Z_PK = m.ZMEDIAITEM WHERE "
      "m.ZMESSAGEDATE IS NOT NULL AND m.ZCHATSESSION IS NOT NULL AND (m.Z_PK > ?1 OR m.ZMESSAGEDATE >= ?2) ORDER BY "
      "m.ZCHATSESSION, m.Z_PK");
  if (!query) return fail(unknown(query.error()));
  query->bind(1, after).bind_real(2, since);
  Messages out;
  // Starting at `after` keeps the mark from moving back: with `after` 500 and just row 480 read
  // again, it stays 500.
  out.highest = after;
  for (;;) {
    auto step = query->step();
    if (!step) return fail(unknown(step.error()));
    if (!*step) break;
    Row row;
    auto failed = [&](const Error& e) { return fail(unknown(e)); };
    auto pk = query->integer(0);
    if (!pk) return failed(pk.error());
    auto chat = query->integer(1);
    if (!chat) return failed(chat.error());
    auto kind = query->integer(2);
    if (!kind) return failed(kind.error());
    auto from_me = query->integer(3);
    if (!from_me) return failed(from_me.error());
    auto date = query->real(4);
    if (!date) return failed(date.error());
    row.pk = *pk;
    row.chat = *chat;
    row.kind = *kind;
    row.from_me = *from_me != 0;
    row.date = *date;
    // The order must match columns 5 to 9 of the query, since the loop pairs them by position.
    std::optional<std::string>* texts[] = {&row.stanza, &row.text, &row.member, &row.title, &row.vcard};
    for (int i = 0; i < 5; ++i) {
      auto value = query->optional_text(5 + i);
      if (!value) return failed(value.error());
      *texts[i] = std::move(*value);
    }
    auto latitude = query->optional_real(10);
    if (!latitude) return failed(latitude.error());
    auto longitude = query->optional_real(11);
    if (!longitude) return failed(longitude.error());
    row.latitude = *latitude;
    row.longitude = *longitude;
    // Counted before the chat filter, so messages of chats that weren't asked for move the mark
    // forward too.
    out.highest = std::max(out.highest, row.pk);
    if (!chats.contains(row.chat)) continue;
    // Comparing with the last group is enough because the query sorts by chat: rows of chats 3, 3,
    // 7 make two groups.
    if (out.groups.empty() || out.groups.back().first != row.chat) out.groups.emplace_back(row.chat, std::vector<Row>());
    out.groups.back().second.push_back(std::move(row));
  }
  return out;
}

// Counts over all messages in one query, then keeps the counts of chats that Store::chats lists,
// so hidden and removed chats don't add to the totals.
Result<std::optional<Found>> look(const fs::path& container) {
  auto store = Store::open(container);
  if (!store) return fail(store.error());
  if (!*store) return std::optional<Found>();
  auto chats = (*store)->chats({"chats", "groups"});
  if (!chats) return fail(chats.error());
  auto counts = (*store)->database().prepare(
      "SELECT ZCHATSESSION, COUNT(*), MAX(ZMESSAGEDATE) FROM ZWAMESSAGE WHERE ZMESSAGEDATE IS NOT NULL AND "
      "ZCHATSESSION IS NOT NULL GROUP BY 1");
  if (!counts) return fail(unknown(counts.error()));
  Found found;
  std::optional<double> latest;
  for (;;) {
    auto row = counts->step();
    if (!row) return fail(unknown(row.error()));
    if (!*row) break;
    auto key = counts->integer(0);
    if (!key) return fail(unknown(key.error()));
    auto count = counts->integer(1);
    if (!count) return fail(unknown(count.error()));
    auto date = counts->real(2);
    if (!date) return fail(unknown(date.error()));
    if (!chats->contains(*key)) continue;
    ++found.chats;
    found.messages += static_cast<std::uint64_t>(std::max<std::int64_t>(*count, 0));
    latest = latest ? std::max(*latest, *date) : *date;
  }
  // Whole seconds toward zero; a date no clock can show leaves "newest" out.
  if (latest && std::isfinite(*latest) && std::fabs(*latest) < 9.0e15) {
    // 700000000.9 becomes 700000000 + 978307200 = 1678307200. The bound tested above keeps the
    // cast within 64 bits.
    const auto seconds = static_cast<std::int64_t>(std::trunc(*latest)) + kAppleEpoch;
    if (auto text = calendar::rfc3339_local(seconds); !text.empty()) found.newest = std::move(text);
  }
  return std::optional<Found>(std::move(found));
}

std::string stamp(const fs::path& container) {
  std::string out;
  // With a write-ahead log, SQLite can put new data there and leave the main file unchanged for a
  // while, so both files are looked at.
  for (const char* name : {"ChatStorage.sqlite", "ChatStorage.sqlite-wal"}) {
    if (!out.empty()) out += ' ';
    struct stat info {};
    if (::stat((container / name).c_str(), &info) != 0) {
      out += '-';
      continue;
    }
    // A 4096-byte database modified at 1700000000.5 s, with no log beside it, gives
    // "4096@1700000000500000000 -". Times before 1970 count as 0.
    const std::int64_t nanos = std::max<std::int64_t>(0, info.st_mtim.tv_sec * 1'000'000'000ll + info.st_mtim.tv_nsec);
    out += std::to_string(info.st_size) + "@" + std::to_string(nanos);
  }
  return out;
}

}  // namespace pemrik_core::ingest::whatsapp_mac
