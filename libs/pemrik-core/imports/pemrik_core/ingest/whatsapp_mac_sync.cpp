/*
 * Brings new and recent messages from the Mac databases into the vault's day logs. `sync` compares
 * the stored cursor with the container's stamp and the wanted services, and returns at once when
 * neither changed. Otherwise it opens a Store, reads the messages past the cursor, finds each
 * chat's folder through place_of, turns rows into log lines with `shown` and writes one log per
 * chat. The import state is saved first and the cursor last, so a run that stops early is repeated
 * from the old position.
 */
#include "pemrik_core/ingest/whatsapp_mac_sync.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"
#include "pemrik_core/ingest/whatsapp_export.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::whatsapp_mac {
namespace {

// Claims live in the same map as the chat keys. Those are lower case, so this upper-case prefix
// keeps the two apart.
constexpr std::string_view kClaim = "ON-THIS-COMPUTER ";
// Three days, 259200 seconds: messages this recent are read again even when their key lies below
// the cursor.
constexpr std::int64_t kRereadSeconds = 3 * 24 * 3600;

std::optional<std::string> cleaned(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out;
  std::string_view rest = *text;
  for (std::size_t i = 0; i < rest.size();) {
    // The left-to-right and right-to-left marks, which take three bytes each in UTF-8. A text made
    // of nothing but marks and white space ends up as none.
    if (rest.substr(i).starts_with("\u200e") || rest.substr(i).starts_with("\u200f")) {
      i += 3;
      continue;
    }
    out += rest[i++];
  }
  const auto kept = filing::doc::strip(out);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

std::string label(std::string_view name, const std::optional<std::string>& added = std::nullopt) {
  auto out = fmt::format("_{}_", name);
  // The added text goes on its own line outside the underscores: "photo" with "Sunset" gives
  // "_photo_", then "Sunset".
  if (added) out += "\n" + *added;
  return out;
}

// `key` is the entry of the import state that holds the folder's path; it also names the chat's
// log.
struct Place {
  VPath folder;
  std::string key;
};

// The chat's folder and key: the one its claim names, else the first name no other chat of
// this computer owns, taking over a folder an export made for that name.
Result<Place> place_of(const Drive& drive, state::SourceState& state, std::string_view state_name, const VPath& source,
                       const Chat& chat, const std::string& title) {
  const auto claim = std::string(kClaim) + chat.jid;
  if (const auto it = state.items.find(claim); it != state.items.end() && it->second.version) {
    if (const auto item = state.items.find(*it->second.version); item != state.items.end()) {
      if (auto folder = vpath::parse(item->second.path)) return Place{std::move(*folder), *it->second.version};
    }
  }
  const auto label_text = chat_label(chat.jid);
  for (std::uint64_t attempt = 1;; ++attempt) {
    // For "Ana" with the label "+1555" the names tried are "Ana", "Ana (+1555)", "Ana (+1555 3)",
    // "Ana (+1555 4)" and so on.
    const auto candidate = attempt == 1   ? title
                           : attempt == 2 ? fmt::format("{} ({})", title, label_text)
                                          : fmt::format("{} ({} {})", title, label_text, attempt);
    auto key = whatsapp::chat_key(candidate);
    if (!state.items.contains(key)) {
      // An entry under the older key form is used when the current form has none, so the chat
      // doesn't get a second folder.
      if (auto legacy = whatsapp::legacy_key(candidate); state.items.contains(legacy)) key = std::move(legacy);
    }
    bool owned = false;
    // The map is sorted, so the claims stand together and the walk ends at the first key without
    // the prefix. This chat's own claim is passed over, or a claim it can't follow would bar it
    // from its own name.
    for (auto it = state.items.lower_bound(std::string(kClaim)); it != state.items.end() && it->first.starts_with(kClaim);
         ++it)
      owned = owned || (it->first != claim && it->second.version == key);
    if (owned) continue;
    if (const auto item = state.items.find(key); item != state.items.end()) {
      // A known key whose path can't be parsed falls through to a new folder, and its item is then
      // replaced.
      if (auto folder = vpath::parse(item->second.path)) {
        if (auto recorded = state.record(drive, state_name, claim, state::ItemState{"", key}); !recorded)
          return fail(recorded.error());
        return Place{std::move(*folder), key};
      }
    }
    auto folder = day_logs::free_folder(drive, source, state.items, vpath::nfc(candidate));
    if (!folder) return fail(folder.error());
    // The key goes in before the claim, because a claim is of use only when the key it names has
    // an item.
    if (auto recorded = state.record(drive, state_name, key, state::ItemState{folder->str(), std::nullopt}); !recorded)
      return fail(recorded.error());
    if (auto recorded = state.record(drive, state_name, claim, state::ItemState{"", key}); !recorded)
      return fail(recorded.error());
    return Place{std::move(*folder), key};
  }
}

std::optional<std::int64_t> unix_seconds(double apple) {
  if (!std::isfinite(apple) || std::fabs(apple) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(apple)) + kAppleEpoch;
}

}  // namespace

// Accepts an object with named fields or an array in the order last, stamp, services. Fields that
// are absent keep their defaults.
Cursor read_cursor(std::string_view text) {
  auto value = filing::json_stream::parse(text);
  if (!value) return {};
  Cursor out;
  const nlohmann::json* last = nullptr;
  const nlohmann::json* stamp_value = nullptr;
  const nlohmann::json* services = nullptr;
  if (value->is_object()) {
    if (auto it = value->find("last"); it != value->end()) last = &*it;
    if (auto it = value->find("stamp"); it != value->end()) stamp_value = &*it;
    if (auto it = value->find("services"); it != value->end()) services = &*it;
  } else if (value->is_array()) {
    if (value->size() > 0) last = &(*value)[0];
    if (value->size() > 1) stamp_value = &(*value)[1];
    if (value->size() > 2) services = &(*value)[2];
  } else {
    return {};
  }
  // One field of the wrong type discards the whole cursor, so a position is never paired with a
  // stamp that couldn't be read.
  if ((last && !state::is_unix_seconds(*last)) || (stamp_value && !stamp_value->is_string()) ||
      (services && !services->is_string()))
    return {};
  if (last) out.last = last->get<std::int64_t>();
  if (stamp_value) out.stamp = stamp_value->get<std::string>();
  if (services) out.services = services->get<std::string>();
  return out;
}

std::string cursor_json(const Cursor& cursor) {
  nlohmann::ordered_json out;
  out["last"] = cursor.last;
  out["stamp"] = cursor.stamp;
  out["services"] = cursor.services;
  // Bytes that aren't valid UTF-8 are replaced; by default `dump` would throw on them.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

fs::path cursor_file(const Drive& drive, std::string_view vault, std::string_view account) {
  return drive.state_dir() /
         (naming::sanitize(fmt::format("whatsapp-on-this-computer {} {}", vault, account), 150) + ".json");
}

// Names other than the two known ones are dropped and the given order is kept. `sync` compares
// this text as it is, so "chats,groups" and "groups,chats" count as different choices.
std::string services_text(const std::vector<std::string>& services) {
  std::string out;
  for (const auto& service : services) {
    if (service != "chats" && service != "groups") continue;
    if (!out.empty()) out += ',';
    out += service;
  }
  return out;
}

std::string chat_label(std::string_view jid) {
  const auto at = jid.find('@');
  if (at == std::string_view::npos) return std::string(jid);
  const auto before = jid.substr(0, at);
  if (jid.substr(at) == kPhoneSuffix) return "+" + std::string(before);
  // The last six characters, counted by code point.
  std::size_t start = before.size();
  for (int characters = 0; start > 0 && characters < 6;) {
    --start;
    if ((static_cast<unsigned char>(before[start]) & 0xC0) != 0x80) ++characters;
  }
  return std::string(before.substr(start));
}

// The message's line in the day log; none means the message is left out. Kinds not listed show
// their text, so without any text they are left out too.
std::optional<std::string> shown(const Row& row) {
  const auto text = cleaned(row.text);
  const auto title = cleaned(row.title);
  switch (row.kind) {
    case 1: return label("photo", title ? title : text);
    case 2: return label("video", title ? title : text);
    case 3: return label("voice message");
    case 4: {
      if (const auto name = cleaned(row.vcard)) return label("contact: " + filing::doc::one_line(*name));
      return label("contact");
    }
    // Latitude and longitude both exactly 0 count as no position. 1.5 and -2.25 are linked as
    // "1.500000,-2.250000".
    case 5:
      if (row.latitude && row.longitude && !(*row.latitude == 0.0 && *row.longitude == 0.0))
        return filing::doc::link("location", fmt::format("https://maps.google.com/?q={:.6f},{:.6f}", *row.latitude, *row.longitude));
      return label("location");
    case 6:
    case 10: return std::nullopt;
    // The text serves as the file's name, and the title follows only when it says something else;
    // with no text the title becomes the name.
    case 8:
      if (text) return label("file: " + filing::doc::one_line(*text), title && *title != *text ? title : std::nullopt);
      if (title) return label("file: " + filing::doc::one_line(*title));
      return label("file");
    case 11: return label("GIF", title ? title : text);
    case 14: return std::string("_This message was deleted_");
    case 15: return label("sticker");
    case 46: return label("poll", text);
    default: return text;
  }
}

Result<Synced> sync(const Drive& drive, std::string_view vault, std::string_view account,
                    const std::vector<std::string>& services, const fs::path& container, const Progress& progress) {
  auto source = filing::source_folder(drive, vault, "whatsapp", account);
  if (!source) return fail(source.error());
  const auto file = cursor_file(drive, vault, account);
  Cursor cursor;
  if (auto stored = files::read_whole(file); stored && *stored) cursor = read_cursor(**stored);
  const auto wanted = services_text(services);
  // Taken before the database is copied: if the app writes in between, the saved stamp is already
  // out of date and the next run reads again.
  const auto now_stamp = stamp(container);
  Synced synced;
  if (now_stamp == cursor.stamp && wanted == cursor.services) return synced;
  // A changed choice of services starts from 0, because messages of a newly chosen kind may lie
  // below the old position.
  const std::int64_t position = wanted == cursor.services ? cursor.last : 0;

  auto store = Store::open(container);
  if (!store) return fail(store.error());
  if (!*store) return fail(error::Live{std::string(kNotSetUp)});
  auto chats = (*store)->chats(services);
  if (!chats) return fail(chats.error());
  const auto state_name = fmt::format("whatsapp {} {}", vault, account);
  auto state = state::SourceState::load(drive, state_name);
  if (!state) return fail(state.error());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Now in Apple time, less the reread window: 1700000000 gives 1700000000 - 978307200 - 259200 =
  // 721433600.
  const double since = static_cast<double>(now.count() - kAppleEpoch - kRereadSeconds);
  auto read = (*store)->messages(position, since, *chats);
  if (!read) return fail(read.error());

  bool all_written = true;
  const auto total = static_cast<std::uint64_t>(read->groups.size());
  for (std::uint64_t i = 0; i < total; ++i) {
    if (progress) progress(i, total);
    const auto& [key, rows] = read->groups[i];
    const auto found = chats->find(key);
    if (found == chats->end()) continue;
    const auto& chat = found->second;
    const auto title = vpath::nfc(chat.name);
    auto place = place_of(drive, *state, state_name, *source, chat, title);
    if (!place) return fail(place.error());

    // Named by the key and not by the title, so a renamed chat keeps its log identity.
    day_logs::ChatLog log(fmt::format("{} {}", state_name, place->key));
    log.overlap = day_logs::Overlap::Database;
    bool pushed = false;
    for (const auto& row : rows) {
      const auto at = unix_seconds(row.date);
      if (!at) continue;
      const auto local = calendar::local_time(*at);
      if (!local) continue;
      auto text = shown(row);
      if (!text) continue;
      // In a one-to-one chat whoever isn't the user is the chat itself, so its title serves as the
      // author.
      std::string who = row.from_me       ? (*store)->me()
                        : chat.group      ? (row.member ? (*store)->names().of(*row.member) : std::string("Unknown"))
                                          : title;
      const auto stanza = row.stanza ? filing::doc::strip(*row.stanza) : std::string_view();
      // The id must come out the same on every read, since recent messages are read repeatedly. A
      // missing or blank stanza falls back to the row key: row 12 becomes "wa:row-12".
      auto id = stanza.empty() ? fmt::format("wa:row-{}", row.pk) : fmt::format("wa:{}", stanza);
      log.push(std::chrono::sys_seconds(std::chrono::seconds(*at)), static_cast<std::int32_t>(local->offset),
               static_cast<std::uint64_t>(std::max<std::int64_t>(row.pk, 0)), std::move(id), filing::doc::one_line(who),
               std::move(*text), false);
      pushed = true;
    }
    if (!pushed) continue;
    auto written = std::move(log).write(drive, place->folder, title, "WhatsApp",
                                        chat.group ? std::string_view("group") : std::string_view("chat"), synced.report);
    if (!written) {
      // A closed drive ends the run, while another failure costs this chat alone and becomes a
      // warning.
      if (written.error().is<error::Closed>()) return fail(written.error());
      synced.report.warnings.push_back(fmt::format("{}: {}", title, written.error().message()));
      all_written = false;
    }
  }
  if (progress) progress(total, total);
  if (auto saved = state->save(drive, state_name); !saved) return fail(saved.error());
  // Checked before the cursor is written, so it doesn't move on once the drive has closed.
  if (!drive.is_open()) return fail(error::Closed{});
  // A chat that failed to write keeps the cursor where it was, so its messages come again.
  if (!all_written) return synced;
  const Cursor next{read->highest, now_stamp, wanted};
  if (auto written = files::write_beneath(drive.root(), file, cursor_json(next)); !written) return fail(written.error());
  return synced;
}

}  // namespace pemrik_core::ingest::whatsapp_mac
