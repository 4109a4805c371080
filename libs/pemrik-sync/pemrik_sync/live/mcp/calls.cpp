/*
 * Runs MCP tool listings and calls as blocking operations, and prepares what goes into them and
 * what comes out. A search picks a tool from the listing, turns the drive's terms into query texts
 * and sends them through the call. For a sign-in, the workspace read from the token answer feeds
 * the choice of an account name. Nothing is kept between calls; the session is passed in by the
 * caller.
 */
#include "pemrik_sync/live/mcp/calls.hpp"

#include "pemrik_sync/live/runtime.hpp"

#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

namespace pemrik_sync::live::mcp {

bool blank(std::string_view text) { return pemrik_core::unicode::trim(text).empty(); }

// Blankness is judged on the trimmed text, but the member is returned as written, with any white
// space around it.
std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string() || blank(found->get_ref<const std::string&>())) return std::nullopt;
  return found->get<std::string>();
}

pemrik_core::Error not_found(const pemrik_core::live::Names& path) {
  return pemrik_core::error::NotFound{pemrik_core::live::joined(path)};
}

pemrik_core::Result<std::vector<Tool>> tools(const std::shared_ptr<Mcp>& mcp) {
  // The lambda borrows the caller's session by reference and hands the stop token on to the
  // request, so stopping the live operation reaches the session.
  return block_on(mcp->name(), [&](std::stop_token stop) -> pemrik_core::Result<std::vector<Tool>> {
    auto listed = mcp->tools(pemrik_core::net::Stop{stop, nullptr});
    if (!listed) return pemrik_core::fail(live_error(listed.error()));
    return std::move(*listed);
  });
}

pemrik_core::Result<Answer> call(const std::shared_ptr<Mcp>& mcp, std::string_view tool, nlohmann::json arguments) {
  return block_on(mcp->name(), [&](std::stop_token stop) -> pemrik_core::Result<Answer> {
    // The arguments are moved into the call, so this lambda must run only once; a second run would
    // send an emptied value.
    auto answer = mcp->call(tool, std::move(arguments), pemrik_core::net::Stop{stop, nullptr});
    if (!answer) return pemrik_core::fail(live_error(answer.error()));
    return std::move(*answer);
  });
}

// For any-of terms, the words "red car" and "bus" with quoting give two texts, the first in
// quotes; for all-of terms they give one text, "red car" bus. With no words, any-of gives an empty
// list and all-of gives one empty text.
std::vector<std::string> queries(const pemrik_core::live::Terms& terms, bool quote) {
  auto word = [quote](const std::string& text) {
    return quote && text.find(' ') != std::string::npos ? "\"" + text + "\"" : text;
  };
  std::vector<std::string> out;
  if (terms.form == pemrik_core::live::Terms::Form::Any) {
    for (std::size_t i = 0; i < terms.words.size() && i < 4; ++i) out.push_back(word(terms.words[i]));
    return out;
  }
  std::vector<std::string> words;
  for (const auto& text : terms.words) words.push_back(word(text));
  out.push_back(fmt::format("{}", fmt::join(words, " ")));
  return out;
}

// Counts UTF-8 characters, not bytes, so a multi-byte character is never split.
std::string shorten(std::string_view text, std::size_t count) {
  std::size_t at = 0, taken = 0;
  while (at < text.size() && taken < count) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the character's length. A stray continuation byte counts as one
    // character, and the minimum below keeps a character cut off at the end from running past the
    // text.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    at = std::min(text.size(), at + length);
    ++taken;
  }
  std::string out(text.substr(0, at));
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// The preferred names are the outer loop, so their order outranks the server's: with b preferred
// before a, b wins even if the server lists a first. An empty fallback function is allowed and
// matches nothing.
std::optional<Tool> pick(const std::vector<Tool>& tools, const std::vector<std::string_view>& preferred,
                         const std::function<bool(std::string_view)>& fallback) {
  for (const auto name : preferred)
    for (const auto& tool : tools)
      if (tool.name == name) return tool;
  for (const auto& tool : tools)
    if (fallback && fallback(tool.name)) return tool;
  return std::nullopt;
}

Workspace workspace_of(bool slack, const nlohmann::json& answer) {
  Workspace out;
  if (!answer.is_object()) return out;
  if (slack) {
    const auto team = answer.find("team");
    if (team == answer.end() || !team->is_object()) return out;
    out.id = text_member(*team, "id");
    out.label = text_member(*team, "domain");
  } else {
    out.id = text_member(answer, "workspace_id");
    out.label = text_member(answer, "workspace_name");
  }
  // Runs for both services, so a known id always comes with a label; a label without an id stays
  // alone.
  if (!out.label && out.id) out.label = out.id;
  return out;
}

std::string account_name(std::string_view text, const std::optional<std::string>& label,
                         const std::optional<std::string>& workspace, const std::vector<Taken>& taken) {
  // Signing in again to a connected workspace must return the same name, or it would appear as a
  // second account. Accounts with no known workspace never match here.
  if (workspace)
    for (const auto& account : taken)
      if (account.workspace == workspace) return account.account;
  auto candidate = [](const std::string& name) {
    return pemrik_core::naming::sanitize(pemrik_core::unicode::trim(name), 150);
  };
  // For text Work, label acme and id T1 the order is Work, Work (acme), Work (acme, T1), then Work
  // (acme, T1) 2. The plain text is always in the list, so back() below is valid.
  std::vector<std::string> candidates{candidate(std::string(text))};
  if (label) candidates.push_back(candidate(fmt::format("{} ({})", text, *label)));
  if (workspace)
    candidates.push_back(candidate(fmt::format("{} ({}, {})", text, label ? *label : *workspace, *workspace)));
  auto is_taken = [&](const std::string& name) {
    for (const auto& account : taken)
      if (pemrik_core::unicode::ascii_lower(account.account) == pemrik_core::unicode::ascii_lower(name)) return true;
    return false;
  };
  for (const auto& name : candidates)
    if (!is_taken(name)) return name;
  // The loop ends because the taken names are finite and each number gives a new name.
  for (int number = 2;; ++number) {
    std::string name = fmt::format("{} {}", candidates.back(), number);
    if (!is_taken(name)) return name;
  }
}

}  // namespace pemrik_sync::live::mcp
