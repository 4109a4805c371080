// A connected Notion workspace as a live folder of its vault: an explanation file and the
// pages that searches found or reads opened lately, each "{title} {page id}.md", read and
// searched through the workspace's hosted MCP server and never copied. The mounts make one per
// Notion connection; the sign-in borrows `person` to name the account.
#pragma once

#include "pemrik_sync/live/mcp/workspace.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::live::mcp::notion {

// Where Notion shows a page by its id ("{base}/{id}").
inline constexpr std::string_view kPagesBase = "https://www.notion.so";

// The explanation file's text.
std::string_view about_text();

// What is remembered of one page.
struct Page {
  std::optional<std::string> url;
  std::optional<std::string> edited;
  bool operator==(const Page&) const = default;
};

// One page of a search answer.
struct Found {
  std::string id;  // 32 lower-case hexadecimal digits
  std::string title;
  std::optional<std::string> url;
  std::optional<std::string> edited;
  bool operator==(const Found&) const = default;
};

// The page id a file name ends with ("… {32 hex digits}.md"), lower-cased.
std::optional<std::string> page_id_of(std::string_view name);
// The page id in an id written in any form, or in a page's address.
std::optional<std::string> page_id(std::string_view text);
// "{title} {id}.md", the title made a safe name of at most 80 characters ("Untitled" when blank).
std::string file_name(const Found& page);
// The pages of a search answer; users and entries without an id are left out.
std::vector<Found> found_pages(const nlohmann::json& answer);

// A person in an answer of "notion-get-users": a name and an optional e-mail address.
struct Person {
  std::string name;
  std::optional<std::string> email;
  bool operator==(const Person&) const = default;
};
std::optional<Person> person(const nlohmann::json& value);

class NotionSource final : public WorkspaceSource {
public:
  NotionSource(std::string account, std::shared_ptr<Mcp> mcp);

  pemrik_core::Result<std::vector<pemrik_core::live::LiveEntry>> list(
      const pemrik_core::live::Names& folder) const override;
  pemrik_core::Result<pemrik_core::live::LiveDoc> read(const pemrik_core::live::Names& path) const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveHit>> search(
      const pemrik_core::live::LiveQuery& query) const override;
  pemrik_core::Result<pemrik_core::live::LiveEntry> stat(const pemrik_core::live::Names& path) const override;

  // The remembered page of a file name (both fields absent when unknown).
  Page known(const std::string& name) const;
  // Merges what is known of a page; a 501st name is not remembered.
  void remember(const std::string& name, const Page& page) const;

private:
  mutable std::map<std::string, Page> pages_;
};

}  // namespace pemrik_sync::live::mcp::notion
