// The live source of a linked browser: its bookmarks as bookmarks.md and its history as one
// document per month under history/ ("history/2024-05.md"), listed, read, described and
// searched (an entry's details come from its folder's cached listing). The link mounting makes one per browser link; it is never walked as files.
#pragma once

#include "pemrik_core/links/history.hpp"
#include "pemrik_core/live/source.hpp"

#include <filesystem>
#include <string>

namespace pemrik_core::links::browser {

class BrowserSource final : public live::LiveSource {
public:
  // `browser` is one of the supported ids; `profile` its profile folder.
  BrowserSource(std::string browser, std::filesystem::path profile);

  std::string name() const override;
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override;
  Result<live::LiveDoc> read(const live::Names& path) const override;
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery& query) const override;
  Result<live::LiveFound> search_found(const live::LiveQuery& query) const override;
  std::optional<Result<live::LiveFound>> search_pattern(const live::PatternQuery& query) const override;
  std::optional<live::Names> real_names(const live::Names& path) const override { return path; }
  bool cacheable() const override { return true; }
  bool cache_lists() const override { return true; }

private:
  Profile profile_;
};

}  // namespace pemrik_core::links::browser
