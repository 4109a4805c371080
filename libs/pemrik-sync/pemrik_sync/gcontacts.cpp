/*
 * Brings the contacts folder of one account up to date with the People API. sync_contacts() loads
 * the stored token and the record of filed documents, lists the changes or, without a usable
 * token, every contact, then writes or marks one document per contact. The record ties each
 * resource name to a path and a version, which decides whether a contact is new, changed or
 * unchanged. The record is saved before the token, and that order must stay.
 */
#include "pemrik_sync/gcontacts.hpp"

#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/google/pages.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/state_reader.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/state.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

namespace pemrik_sync::gcontacts {
namespace {

using nlohmann::json;
using pemrik_core::filing::Report;
namespace vpath = pemrik_core::vpath;

// contact_doc() can only use what is asked for here, so a field added there has to be added to
// this list as well.
constexpr std::string_view kFields = "names,emailAddresses,phoneNumbers,organizations,birthdays,biographies,urls";
constexpr std::size_t kProgressEvery = 100;

bool deleted(const json& person) {
  const auto metadata = person.find("metadata");
  if (metadata == person.end() || !metadata->is_object()) return false;
  const auto flag = metadata->find("deleted");
  // Comparing with true also covers a flag of another type, which counts as not deleted.
  return flag != metadata->end() && *flag == true;
}

// Marks the recorded document removed and forgets its version, so the contact coming back
// unchanged is written again without the mark.
Status remove(const pemrik_core::Drive& drive, std::string_view source, pemrik_core::state::SourceState& items,
              const std::string& key, Report& report) {
  // A copy, changed and handed back through record() below. at() throws for an unknown key, so
  // callers pass only keys they have found in items.
  auto item = items.items.at(key);
  auto path = vpath::parse(item.path);
  if (!path) return fail(error::Drive{path.error()});
  if (auto marked = mark_removed(drive, *path, report); !marked) return marked;
  // No version means the removal was recorded before, so there is nothing to store. The entry
  // itself stays, and its path leads a returning contact back to the same document.
  if (!item.version) return {};
  item.version.reset();
  if (auto recorded = items.record(drive, source, key, std::move(item)); !recorded)
    return fail(error::Drive{recorded.error()});
  return {};
}

}  // namespace

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync contacts {} {}", vault, account);
}

std::string to_text(const ContactsState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["sync_token"] = state.sync_token ? nlohmann::ordered_json(*state.sync_token) : nlohmann::ordered_json(nullptr);
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<ContactsState> from_text(std::string_view text) {
  using namespace state_reader;
  return read<ContactsState>(text, [](const json& in) {
    check_object(in, "the Contacts state", {"sync_token"});
    return ContactsState{nullable_text(member(in, "sync_token"), "sync_token")};
  });
}

Result<People> list(const google::Google& client, std::string_view address, const std::optional<std::string>& sync_token) {
  People out;
  google::Query query{{"personFields", std::string(kFields)}, {"pageSize", "1000"}, {"requestSyncToken", "true"}};
  // The token is the only difference between the two kinds of listing; the People API expects the
  // other parameters to match those of the request that gave the token.
  if (sync_token) query.emplace_back("syncToken", *sync_token);
  auto listed = google::each_page(client, address, query, "connections", [&](json& page) {
    if (const auto found = page.is_object() ? page.find("connections") : page.end();
        found != page.end() && found->is_array()) {
      for (auto& person : *found) out.people.push_back(std::move(person));
    }
    out.sync_token = gmail::string_member(page, "nextSyncToken");
    return true;
  });
  // An error on any page drops the people gathered so far, so a partial list is never taken for a
  // full one.
  if (!listed) return fail(listed.error());
  return out;
}

Result<Report> sync_contacts(const services::GooglePart& part) {
  const auto progress = [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
    if (part.progress) part.progress(Progress{part.account, "contacts", std::string(phase), done, total});
  };
  const std::string address = part.client.endpoints.people_api + "/v1/people/me/connections";
  auto folder = pemrik_core::filing::source_folder(part.drive, part.vault, "contacts", part.account);
  if (!folder) return fail(error::Drive{folder.error()});
  const std::string key = state_key(part.vault, part.account);
  auto loaded = state_reader::load<ContactsState>(part.drive, key, from_text);
  if (!loaded) return fail(loaded.error());
  ContactsState state = std::move(*loaded);
  const std::string source = fmt::format("contacts {} {}", part.vault, part.account);
  auto items = pemrik_core::state::SourceState::load(part.drive, source);
  if (!items) return fail(error::Drive{items.error()});
  progress("Checking your contacts", 0, 0);

  bool full = !state.sync_token;
  // The Gone value only fills the variable: without a token, full is set and the listing below
  // replaces it.
  Result<People> listed = fail(error::Gone{""});
  if (state.sync_token) {
    listed = list(part.client, address, state.sync_token);
    // Gone as the answer to a token leads to a full listing. Any other error ends the run below,
    // with the stored token unchanged.
    if (!listed && listed.error().is<error::Gone>()) full = true;
  }
  if (full) listed = list(part.client, address, std::nullopt);
  if (!listed) return fail(listed.error());

  Report report;
  std::set<std::string> seen;
  const std::uint64_t total = listed->people.size();
  for (std::uint64_t position = 1; position <= total; ++position) {
    const json& person = listed->people[position - 1];
    const auto name = gmail::string_member(person, "resourceName");
    if (!name) continue;
    // Noted before the checks below, so a contact that is skipped for want of a name is still
    // known to exist and is not marked removed after a full listing.
    seen.insert(*name);
    const auto known = items->items.find(*name);
    if (deleted(person)) {
      // A contact that was deleted before it was ever filed has no document to mark.
      if (known != items->items.end()) {
        if (auto removed = remove(part.drive, source, *items, *name, report); !removed) return fail(removed.error());
      }
      continue;
    }
    const auto doc = contact_doc(person);
    if (!doc) continue;
    const auto version = gmail::string_member(person, "etag");
    vpath::VPath path;
    if (known == items->items.end()) {
      auto wanted = pemrik_core::filing::md_path(*folder, doc->title);
      // A title that gives no usable file name falls back to "contact.md"; unique_child() then
      // picks a free name in the folder.
      const std::string file = wanted && !wanted->is_root() ? std::string(wanted->name()) : "contact.md";
      auto free = pemrik_core::filing::unique_child(part.drive, *folder, file);
      if (!free) return fail(error::Drive{free.error()});
      path = std::move(*free);
    } else {
      auto stored = vpath::parse(known->second.path);
      if (!stored) return fail(error::Drive{stored.error()});
      // A known contact keeps its path even when its name has changed, so links to the document
      // still work.
      path = std::move(*stored);
      // Skipping needs both an equal version and a file that is still there. A document missing
      // from the disk is written again, and so is a contact whose version remove() has cleared.
      if (version && known->second.version == version &&
          pemrik_core::disk::metadata(part.drive.disk(), part.drive.os_path(path))) {
        ++report.unchanged;
        continue;
      }
    }
    if (auto written = pemrik_core::filing::doc::put_text(part.drive, path, doc->render(), std::nullopt, report); !written)
      return fail(error::Drive{written.error()});
    // Recorded only after the write has succeeded; otherwise a failed document would pass for
    // unchanged in the next run.
    if (auto recorded = items->record(part.drive, source, *name, {path.str(), version}); !recorded)
      return fail(error::Drive{recorded.error()});
    if (position % kProgressEvery == 0) progress("Saving contacts", position, total);
  }
  // Only a full listing proves that a contact is gone. A listing by token names just the changes,
  // and there a missing name means nothing happened.
  if (full) {
    // The names are collected first because remove() records into the same map, which must not
    // change while the loop walks it.
    std::vector<std::string> gone;
    for (const auto& [name, item] : items->items) {
      if (!seen.contains(name)) gone.push_back(name);
    }
    for (const auto& name : gone) {
      if (auto removed = remove(part.drive, source, *items, name, report); !removed) return fail(removed.error());
    }
  }
  if (auto saved = items->save(part.drive, source); !saved) return fail(error::Drive{saved.error()});
  // Saved last: if the run fails earlier, the old token stays and the next run reads the same
  // changes again. A listing without a token stores null, which makes the next run a full one.
  state.sync_token = listed->sync_token;
  if (auto saved = state::save_text(part.drive, key, to_text(state)); !saved) return fail(saved.error());
  progress("Up to date", total, total);
  return report;
}

}  // namespace pemrik_sync::gcontacts
