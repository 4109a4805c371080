/*
 * Turns GitHub's JSON for repositories, issues and pull requests into drive documents, and reads
 * the README section back out of a written one. The builders accept loosely shaped JSON: a missing
 * member or one of the wrong type becomes an empty string, zero, false or an empty list instead of
 * an error. Writing and reading the README must agree on one heading text. No state is kept here
 * between calls; the set used to drop repeated items belongs to the caller.
 */
#include "pemrik_sync/github/documents.hpp"

#include "pemrik_sync/github/github.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

namespace pemrik_sync::github {
namespace {

using nlohmann::json;
using pemrik_core::filing::doc::Doc;

// The newline in front ties the match to the start of a line, so "### README" is not taken for it.
// `repo_doc` writes the heading without that newline, so the two must be changed together.
constexpr std::string_view kReadmeHeading = "\n## README\n\n";

// A negative number, a fraction or a string gives 0. The unsigned case is read first because a
// value above the signed range would not survive being read as a signed number.
std::uint64_t whole(const json& value, std::string_view name) {
  const auto found = value.find(std::string(name));
  if (found == value.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const auto number = found->get<std::int64_t>();
  return number < 0 ? 0 : static_cast<std::uint64_t>(number);
}

// Only a JSON true counts; the number 1 or the string "true" gives false.
bool flag(const json& value, std::string_view name) {
  const auto found = value.find(std::string(name));
  return found != value.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::string repo_id(const json& repo) {
  if (repo.is_object()) {
    const auto id = repo.find("id");
    if (id != repo.end() && id->is_number_unsigned()) return std::to_string(id->get<std::uint64_t>());
    // nlohmann stores a parsed non-negative number as unsigned, but one built in code from a
    // signed integer stays signed, so both forms have to be accepted.
    if (id != repo.end() && id->is_number_integer() && id->get<std::int64_t>() >= 0) {
      return std::to_string(id->get<std::int64_t>());
    }
  }
  return text(repo, "/full_name");
}

std::string repo_of(const json& item) {
  std::string_view address;
  // `address` is only a view into this string, so the string has to live until the result is
  // built.
  const std::string url = text(item, "/repository_url");
  address = url;
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  const auto last = address.rfind('/');
  if (last == std::string_view::npos) return "unknown";
  // The search starts one character before the last slash so that it can't find the same one
  // again. For an address ending in "/repos/octo/tool", `last` is the slash before "tool" and
  // `before` the one before "octo", which gives "octo/tool".
  const auto before = address.rfind('/', last == 0 ? 0 : last - 1);
  if (before == std::string_view::npos || last == 0) return "unknown";
  return std::string(address.substr(before + 1, last - before - 1)) + "/" + std::string(address.substr(last + 1));
}

Doc repo_doc(const json& repo, std::string_view readme) {
  Doc doc;
  json topics = json::array();
  if (repo.is_object() && repo.contains("topics") && repo["topics"].is_array()) {
    for (const auto& topic : repo["topics"]) {
      // Topics are copied one by one so that an element that isn't a string can't reach the front
      // matter.
      if (topic.is_string()) topics.push_back(topic);
    }
  }
  const bool object = repo.is_object();
  doc.front = {{"service", "GitHub"},
               {"repo", text(repo, "/full_name")},
               {"url", text(repo, "/html_url")},
               {"language", text(repo, "/language")},
               {"topics", topics},
               {"stars", object ? whole(repo, "stargazers_count") : 0},
               {"private", object && flag(repo, "private")},
               {"fork", object && flag(repo, "fork")},
               {"archived", object && flag(repo, "archived")},
               {"created", text(repo, "/created_at")},
               {"pushed", text(repo, "/pushed_at")}};
  doc.title = text(repo, "/full_name");
  if (const std::string description = text(repo, "/description"); !description.empty()) {
    doc.body += description + "\n\n";
  }
  if (const std::string homepage = text(repo, "/homepage"); !homepage.empty()) {
    doc.body += "Website: " + homepage + "\n\n";
  }
  // A blank README gets no heading at all, so `readme_section` finds nothing to return for it.
  if (const std::string_view kept = pemrik_core::unicode::trim(readme); !kept.empty()) {
    doc.body += "## README\n\n" + std::string(kept) + "\n";
  }
  return doc;
}

Doc issue_doc(const json& item) {
  Doc doc;
  const bool object = item.is_object();
  // `item` is const, and nlohmann's const operator[] must not be used with a missing key, so
  // `contains` has to come first here and below. A null "pull_request" still means a plain issue.
  const bool pull = object && item.contains("pull_request") && !item["pull_request"].is_null();
  std::string state = text(item, "/state");
  // GitHub gives a merged pull request the state "closed"; the merge time is what tells it from
  // one closed without merging.
  if (pull && item["pull_request"].is_object() && item["pull_request"].contains("merged_at") &&
      item["pull_request"]["merged_at"].is_string()) {
    state = "merged";
  }
  json labels = json::array();
  if (object && item.contains("labels") && item["labels"].is_array()) {
    for (const auto& label : item["labels"]) {
      if (label.is_object() && label.contains("name") && label["name"].is_string()) labels.push_back(label["name"]);
    }
  }
  doc.front = {{"service", "GitHub"},
               {"kind", pull ? "pull request" : "issue"},
               {"repo", repo_of(item)},
               {"number", object ? whole(item, "number") : 0},
               {"state", state},
               {"url", text(item, "/html_url")},
               {"labels", labels},
               {"created", text(item, "/created_at")},
               {"updated", text(item, "/updated_at")},
               {"closed", text(item, "/closed_at")}};
  doc.title = text(item, "/title");
  // The body is not read through `text`, which would turn its line breaks into blanks and ruin the
  // Markdown.
  if (object && item.contains("body") && item["body"].is_string()) {
    doc.body = std::string(pemrik_core::unicode::trim(item["body"].get_ref<const std::string&>()));
  }
  return doc;
}

std::string readme_section(std::string_view document) {
  // The first match wins, so the same heading occurring again inside the README stays part of the
  // result.
  const auto at = document.find(kReadmeHeading);
  if (at == std::string_view::npos) return {};
  return std::string(pemrik_core::unicode::trim(document.substr(at + kReadmeHeading.size())));
}

std::optional<std::string> readme_in(const pemrik_core::Drive& drive, const pemrik_core::VPath& path) {
  // A repository document is its README and a few lines more; past this it isn't ours.
  constexpr std::uint64_t kMostDocument = 1'000'000;
  auto bytes = pemrik_core::files::read_start_beneath(drive.root(), drive.os_path(path), kMostDocument);
  if (!bytes || !pemrik_core::unicode::is_valid_utf8(*bytes)) return std::nullopt;
  return readme_section(*bytes);
}

// False sorts before true, so a name that `sanitize` leaves alone gets its turn before a different
// name that would be changed into the same one. `then` settles the order within each group.
std::pair<bool, std::string> name_order(std::string_view name, std::string_view then) {
  return {pemrik_core::naming::sanitize(name, 150) != name, std::string(then)};
}

// Items without a node id share the empty key, so only the first of them is kept.
bool keep_new(const json& item, std::set<std::string>& seen) { return seen.insert(text(item, "/node_id")).second; }

}  // namespace pemrik_sync::github
