// A Google account's mailbox as a live folder of its vault, "/{vault}/gmail/{account}": year
// folders, month folders and one folder per message holding "message.md", listed, read,
// searched and listed newest first through the Gmail API, never copied. Mail the Gmail sync
// or a mail import already filed into the vault is left out. Mounted by google::mounts.
#pragma once

#include "pemrik_sync/live/google/mailbox.hpp"

#include "pemrik_core/live/source.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_sync::live::google {

class Gmail final : public pemrik_core::live::LiveSource {
public:
  explicit Gmail(std::shared_ptr<GmailInner> inner) : inner_(std::move(inner)) {}

  std::string name() const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveEntry>> list(
      const pemrik_core::live::Names& folder) const override;
  pemrik_core::Result<pemrik_core::live::LiveEntry> stat(const pemrik_core::live::Names& path) const override;
  pemrik_core::Result<pemrik_core::live::LiveDoc> read(const pemrik_core::live::Names& path) const override;
  pemrik_core::Result<std::vector<pemrik_core::live::LiveHit>> search(
      const pemrik_core::live::LiveQuery& query) const override;
  pemrik_core::Result<pemrik_core::live::LiveFound> search_found(
      const pemrik_core::live::LiveQuery& query) const override;
  std::optional<pemrik_core::Result<std::vector<pemrik_core::live::LiveItem>>> newest(
      const pemrik_core::live::Names& folder, std::size_t count) const override;

  const std::shared_ptr<GmailInner>& inner() const { return inner_; }

private:
  std::shared_ptr<GmailInner> inner_;
};

// The Gmail source of an account in a vault.
std::shared_ptr<const pemrik_core::live::LiveSource> make_gmail(const pemrik_core::Drive& drive, std::string vault,
                                                                std::shared_ptr<const Account> account);

// The link that opens a message in Gmail's web pages for the account.
std::string web_link(std::string_view account, std::string_view id);

}  // namespace pemrik_sync::live::google
