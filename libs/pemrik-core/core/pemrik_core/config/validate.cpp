// The rules that tie the settings' tables together, checked on every load and save, and the
// two edits that carry rules of their own: adding a vault from a display name and removing a
// vault with everything that points into it.
#include "pemrik_core/config/config.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/glob.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace pemrik_core::config {
namespace {

// The words of this list and the next are also spelled out in the sentences of check_connections
// and check_links, so a change here needs the same change there.
constexpr std::array<std::string_view, 5> kLiveServices = {"gmail", "drive", "pages", "messages", "code"};
constexpr std::array<std::string_view, 5> kBrowsers = {"chrome", "chromium", "brave", "edge", "firefox"};

// The returned unexpected value converts to a failed Status as well as to a failed
// Result<VaultDef>, so the checks and both edits share it.
std::unexpected<Error> refuse(std::string sentence) { return fail(error::Config{std::move(sentence)}); }

template <std::size_t N> bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The length must match exactly, and both letter cases are accepted. The callers ask for 64 digits
// for a SHA-256 (32 bytes, two digits each) and 32 for the drive id.
bool hex_digits(std::string_view text, std::size_t count) {
  if (text.size() != count) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// One to 64 bytes of lower-case ASCII letters, digits, `-` and `_`. Capitals are refused, so two
// ids can't differ by case alone and check_clients can compare them exactly.
bool app_id_ok(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
  });
}

// A calendar date written year-month-day: four digits, then one or two for month and day.
bool calendar_date(std::string_view text) {
  // Reads up to `max_digits` digits from `at` and moves `at` past them. It stops at the maximum,
  // so in "20260-01-31" the fifth digit is left where a `-` must follow and the date is refused.
  auto number = [&](std::size_t& at, std::size_t min_digits, std::size_t max_digits, int& value) {
    std::size_t digits = 0;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < max_digits) {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    return digits >= min_digits;
  };
  std::size_t at = 0;
  int year = 0, month = 0, day = 0;
  if (!number(at, 4, 4, year) || at >= text.size() || text[at++] != '-') return false;
  if (!number(at, 1, 2, month) || at >= text.size() || text[at++] != '-') return false;
  // `at` must have reached the end, so a time or other text after the day is refused. One-digit
  // months and days pass: "2026-1-5" is accepted.
  if (!number(at, 1, 2, day) || at != text.size()) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  // February is listed with 29 days and the leap rule is applied afterwards. So 2024-02-29 passes,
  // while 2026-02-29 gets by the table and is refused because 2026 isn't divisible by 4. Of the
  // century years, 2000 is leap and 1900 isn't.
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

std::string joined(std::span<const std::string_view> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    out += words[i];
  }
  return out;
}

// Stops at the first fault, in the order of the apps. Each id is compared with the earlier ones
// only, so of two equal ids the later entry is the one refused.
Status check_clients(const Config& config) {
  for (std::size_t i = 0; i < config.client.size(); ++i) {
    const ClientDef& app = config.client[i];
    bool unique = true;
    for (std::size_t j = 0; j < i; ++j)
      if (config.client[j].id == app.id) unique = false;
    if (!app_id_ok(app.id) || !unique)
      return refuse(fmt::format("AI app id {} must be unique and use only a-z, 0-9, - and _", error::quote(app.id)));
    // Allow and deny entries only have to parse as paths; they may name the root or a vault that
    // doesn't exist. Notes and write entries go through the stricter test below.
    for (const auto* list : {&app.allow, &app.deny})
      for (const auto& entry : *list)
        if (auto path = vpath::parse(entry); !path) return std::unexpected(path.error());
    // The first name of the path must be an existing vault: "/personal/notes" looks up "personal".
    // The root has no first name, so is_root() has to be tested before front() is called.
    auto inside_vault = [&](const std::string& entry) -> Status {
      auto path = vpath::parse(entry);
      if (!path) return std::unexpected(path.error());
      if (path->is_root() || !config.vault_for(path->names().front()))
        return refuse(fmt::format("{} can add notes inside a vault, like /personal/notes, not {}", app.name,
                                  error::quote(entry)));
      return {};
    };
    if (app.notes)
      if (auto status = inside_vault(*app.notes); !status) return status;
    for (const auto& entry : app.write)
      if (auto status = inside_vault(entry); !status) return status;
    if (app.key_sha256 && !hex_digits(*app.key_sha256, 64))
      return refuse(fmt::format("{}'s key fingerprint isn't a SHA-256", app.name));
  }
  return {};
}

// Each connection is checked in full before the next. The vault and provider test must come first,
// because the lines after it dereference `services`.
Status check_connections(const Config& config) {
  std::vector<std::string> seen;
  seen.reserve(config.connection.size());
  for (const Connection& connection : config.connection) {
    const auto account = error::quote(connection.account);
    const auto services = services_for(connection.provider);
    if (!config.vault_for(connection.vault) || !services)
      return refuse(fmt::format(
          "connection {} needs provider \"google\", \"spotify\", \"github\", \"notion\", \"slack\", \"telegram\" or "
          "\"linkedin\" and an existing vault",
          account));
    // A connection with no services at all is refused by the same sentence as one with a service
    // its provider doesn't offer.
    bool known = !connection.services.empty();
    for (const auto& service : connection.services)
      if (std::find(services->begin(), services->end(), service) == services->end()) known = false;
    if (!known) return refuse(fmt::format("connection {}: {} services are {}", account, connection.provider, joined(*services)));
    // The key is lower-cased, so "github:Ann" and "github:ann" count as one account. The vault
    // isn't part of it: the same account can't be connected twice, not even into two different
    // vaults.
    auto key = unicode::lower(connection.provider + ":" + connection.account);
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return refuse(fmt::format("{}:{} is listed twice", connection.provider, connection.account));
    seen.push_back(std::move(key));
    if (connection.since && !calendar_date(*connection.since))
      return refuse(fmt::format("connection {}: since looks like 2026-01-31", account));
    for (const auto& part : connection.live) {
      // A live part must be in kLiveServices and also among this connection's own services: with
      // services ["gmail"], live ["drive"] is refused although drive can be read live elsewhere.
      const bool synced = std::find(connection.services.begin(), connection.services.end(), part) != connection.services.end();
      if (!synced || !listed(kLiveServices, part))
        return refuse(fmt::format(
            "connection {}: only gmail, drive, pages, messages, code can be read live, and only when synced", account));
    }
  }
  return {};
}

// Each link must name an existing vault and have a place of its own. Places are compared folded,
// so two that differ only in ways folding removes still clash, while the sentence shows the place
// unfolded.
Status check_links(const Config& config) {
  std::vector<std::string> places;
  places.reserve(config.link.size());
  for (const Link& link : config.link) {
    if (!config.vault_for(link.vault)) return fail(error::UnknownVault{link.vault});
    auto mount = link.mount_path();
    if (!mount) return std::unexpected(mount.error());
    const std::string place = mount->str();
    auto folded = vpath::fold(place);
    if (std::find(places.begin(), places.end(), folded) != places.end())
      return refuse(fmt::format("{} is linked twice", place));
    places.push_back(std::move(folded));
    // The kind decides which field matters: a folder link needs a path that isn't blank, and its
    // browser is ignored; a browser link needs a browser from kBrowsers, and its path isn't looked
    // at.
    if (link.kind == LinkKind::Folder) {
      if (unicode::trim(link.path).empty()) return refuse(fmt::format("{}: which folder?", place));
    } else if (!link.browser || !listed(kBrowsers, *link.browser)) {
      return refuse(fmt::format("{}: the browser is one of chrome, chromium, brave, edge, firefox", place));
    }
  }
  return {};
}

// A path entry of an app's rights that lies at or under the vault (names compared folded).
bool under(std::string_view entry, const VPath& vault_path) {
  // An entry that doesn't parse counts as not under the vault, so remove_vault leaves it in place.
  auto path = vpath::parse(entry);
  return path && vpath::starts_with_folded(*path, vault_path);
}

// The id made from a display name: lower-cased letters and digits, runs of anything else as
// one `-`, made a safe file name of at most 40 bytes.
std::string id_from_name(std::string_view name) {
  // "My Work & Notes!" becomes "my-work-notes": the space, `&` and space give one `-`, since
  // another is added only when the last character isn't one already. Nothing is added while the id
  // is empty, so it can't start with `-`, and the loop after this removes the one left by `!`. The
  // inner loop is there because lower-casing one character can give several.
  std::string id;
  for (char32_t c : unicode::code_points(name)) {
    for (char32_t lowered : unicode::lower_char(c)) {
      if (unicode::is_alphanumeric(lowered)) {
        unicode::append_utf8(id, lowered);
      } else if (!id.empty() && id.back() != '-') {
        id += '-';
      }
    }
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  // A name without any letter or digit, such as "!!!", leaves nothing to build on and gets this
  // fixed id; add_vault then numbers it if it's taken.
  if (id.empty()) return "vault";
  return naming::sanitize(id, 40);
}

}  // namespace

// Returns the first fault found and changes nothing. The exclusion patterns are compiled only to
// see whether they are valid, and the result is dropped. The vault ids are settled before the
// apps, connections and links, which all look vaults up by name.
Status Config::validate() const {
  for (const auto& pattern : reading.exclusions)
    if (auto glob = glob::compile(pattern); !glob) return std::unexpected(glob.error());
  if (version != 1) return refuse(fmt::format("unsupported version {}", version));
  if (storage.drive_id && !hex_digits(*storage.drive_id, 32)) return refuse("the cloud drive id must be 32 hex digits");
  for (std::size_t i = 0; i < vault.size(); ++i) {
    auto path = vpath::parse(vault[i].id);
    if (!path) return std::unexpected(path.error());
    bool unique = true;
    // Only earlier entries are compared, so a vault isn't matched against itself.
    for (std::size_t j = 0; j < i; ++j)
      if (vault[j].id == vault[i].id) unique = false;
    // The id is the vault's folder name, so it must be that one name as written ("/work"
    // would parse to the same path but name no folder of its own).
    if (path->depth() != 1 || path->name() != vault[i].id || !unique)
      return refuse(fmt::format("vault id {} must be a unique single name", error::quote(vault[i].id)));
  }
  if (auto status = check_clients(*this); !status) return status;
  if (auto status = check_connections(*this); !status) return status;
  // `slack` and `telegram` are optional tables; each checks its own values, and only when present.
  if (slack)
    if (auto status = slack->validate(); !status) return status;
  if (telegram)
    if (auto status = telegram->validate(); !status) return status;
  return check_links(*this);
}

// The vault list is touched only by the push_back near the end, so a refused name leaves the
// Config as it was. The entry is returned as a copy.
Result<VaultDef> Config::add_vault(std::string_view display_name) {
  if (!unicode::is_valid_utf8(display_name)) return refuse("a vault needs a name of up to 40 characters");
  std::string name;
  // Splitting and rejoining drops outer white space and turns inner runs into one space: "  My
  // Notes " becomes "My Notes". The length and duplicate checks below see this tidied name.
  for (const auto& piece : unicode::split_white_space(display_name)) {
    if (!name.empty()) name += ' ';
    name += piece;
  }
  // The limit of 40 counts code points, not bytes, so accented letters cost no more than plain
  // ones. Control characters are 0 to 31 and 127 to 159.
  const auto characters = unicode::code_points(name);
  const bool control = std::any_of(characters.begin(), characters.end(),
                                   [](char32_t c) { return c <= 31 || (c >= 127 && c <= 159); });
  if (characters.empty() || characters.size() > 40 || control)
    return refuse("a vault needs a name of up to 40 characters");
  const auto folded_name = vpath::fold(name);
  for (const auto& existing : vault)
    if (vpath::fold(existing.name) == folded_name) return refuse(fmt::format("there's already a vault called {}", name));

  const std::string base = id_from_name(name);
  // Retired ids count as taken, so a new vault doesn't get the id of one that remove_vault took
  // away.
  auto taken = [&](const std::string& candidate) {
    const auto folded = vpath::fold(candidate);
    for (const auto& existing : vault)
      if (vpath::fold(existing.id) == folded) return true;
    for (const auto& retired : retired_vaults)
      if (vpath::fold(retired) == folded) return true;
    return false;
  };
  std::string id = base;
  // With "work" and "work-2" taken, the loop tries "work-2", then settles on "work-3". The counter
  // is unsigned, so after its largest value it wraps to 0, which ends the search with a refusal.
  for (std::uint32_t counter = 2; taken(id); ++counter) {
    if (counter == 0) return refuse("there's no free id left for a new vault");
    id = fmt::format("{}-{}", base, counter);
  }
  if (auto path = vpath::parse(id); !path) return std::unexpected(path.error());
  VaultDef entry{.icon = std::nullopt, .description = {}, .id = id, .name = name, .isolated = false};
  vault.push_back(entry);
  return entry;
}

Result<VaultDef> Config::remove_vault(std::string_view id) {
  // Everything that can refuse comes before the first edit, so a failed removal leaves the Config
  // unchanged. The iterator stays valid down to the erase, because nothing in between alters
  // `vault`.
  const auto found = std::find_if(vault.begin(), vault.end(), [&](const VaultDef& v) { return v.id == id; });
  if (found == vault.end()) return fail(error::UnknownVault{std::string(id)});
  if (vault.size() == 1) return refuse("a drive keeps at least one vault");
  // Connections block the removal, unlike links and app rights, which are cleaned up below.
  // `this->` is needed because the loop variable hides the member of the same name.
  for (const auto& connection : this->connection)
    if (connection.vault == id)
      return refuse(fmt::format("{} ({}) still syncs into this vault: disconnect it first", connection.account,
                                connection.provider));
  auto vault_path = vpath::parse("/" + std::string(id));
  if (!vault_path) return std::unexpected(vault_path.error());

  for (auto& app : client) {
    // Entries at the vault or deeper go: removing "work" drops both "/work" and "/work/plans".
    // Were they left in `write` or `notes`, check_clients would refuse the Config for naming a
    // vault that is gone.
    for (auto* list : {&app.allow, &app.deny, &app.write, &app.revoked_write})
      std::erase_if(*list, [&](const std::string& entry) { return under(entry, *vault_path); });
    if (app.notes && under(*app.notes, *vault_path)) app.notes.reset();
    if (app.revoked_notes && under(*app.revoked_notes, *vault_path)) app.revoked_notes.reset();
  }
  // Links into the vault must go as well, since check_links fails on an unknown vault.
  std::erase_if(link, [&](const Link& l) { return l.vault == id; });
  if (std::find(retired_vaults.begin(), retired_vaults.end(), id) == retired_vaults.end())
    retired_vaults.emplace_back(id);
  // The copy is taken before the erase, which invalidates `found` and shifts later vaults into its
  // place.
  VaultDef removed = *found;
  vault.erase(std::find_if(vault.begin(), vault.end(), [&](const VaultDef& v) { return v.id == id; }));
  return removed;
}

}  // namespace pemrik_core::config
