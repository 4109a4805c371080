// Connecting a GitHub account by a pasted token: the token is checked by asking GitHub whose
// it is, stored under the login and recorded as a copied connection.
#include "pemrik_sync/github/github.hpp"
#include "pemrik_sync/settings_change.hpp"
#include "pemrik_sync/syncer.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

namespace pemrik_sync {
namespace {

using pemrik_core::config::Connection;

const std::vector<std::string_view> kGitHubParts = {"repos", "starred", "issues", "gists", "code"};

Error github_refused(std::string message) { return error::SignInAt{"GitHub", std::move(message)}; }

}  // namespace

// Passes an empty list of parts, which leaves the choice to chosen() and kGitHubParts.
Result<Connection> Syncer::connect_github(std::string_view vault, std::string_view token, std::stop_token stop) const {
  return connect_github(vault, {}, token, std::move(stop));
}

// The vault, the parts and the token are checked before anything is stored, so a refusal by one of
// these checks leaves the secret store as it was.
Result<Connection> Syncer::connect_github(std::string_view vault, const std::vector<std::string>& parts,
                                          std::string_view token, std::stop_token stop) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  if (!settings->vault_for(vault)) {
    return fail(pemrik_core::Error(pemrik_core::error::UnknownVault{std::string(vault)}));
  }
  auto wanted = chosen(parts, kGitHubParts, "GitHub");
  if (!wanted) return fail(wanted.error());
  const std::string trimmed(pemrik_core::unicode::trim(token));
  if (trimmed.empty()) return fail(github_refused("no token given"));

  auto client = github::GitHub::make(http(), endpoints().github_api, trimmed);
  client.stop = stop;
  auto user = client.get_json(client.base + "/user");
  if (!user) {
    // Nothing is stored yet, so a rejected token is reported as a refused sign-in rather than an
    // expired one. Other errors pass through unchanged.
    if (user.error().is<error::Expired>()) return fail(github_refused("GitHub didn't accept that token"));
    return fail(user.error());
  }
  // contains() has to come before the lookup: on a non-const JSON object, [] would insert a
  // missing login as null.
  if (!user->is_object() || !user->contains("login") || !(*user)["login"].is_string()) {
    return fail(error::Service{"GitHub didn't say whose token this is"});
  }
  const std::string login = (*user)["login"].get<std::string>();
  // Checked before the token is stored, so a connect refused here doesn't replace the token the
  // account uses in its other vault. The same vault passes, which lets a new token be pasted for a
  // connected account.
  if (const auto* existing = settings->connection_for("github", login); existing && existing->vault != vault) {
    return fail(error::Service{fmt::format(
        "This account is already connected in {}. Use Move to vault in Connections to move its data first.",
        existing->vault)});
  }
  if (auto stored = secrets().set(pemrik_secrets::secret_key("github", login), trimmed); !stored) return fail(stored.error());
  // Fields not set here keep Connection's defaults, and remember() puts this record in place of
  // the account's earlier one.
  Connection connection;
  connection.provider = "github";
  connection.account = login;
  connection.vault = std::string(vault);
  connection.services = std::move(*wanted);
  return remember(std::move(connection));
}

}  // namespace pemrik_sync
