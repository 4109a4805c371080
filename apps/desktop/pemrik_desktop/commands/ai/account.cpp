/*
 * Answers the four account commands by calling the account service for the product's own sign-in.
 * A command that needs the service goes through `with_client`, which makes a client from the
 * secret store and the address, runs one call and turns its result into an Answer. The address is
 * looked up anew for each command and no client is kept between them. Without an address
 * `account_status` still answers normally, while the other three give the `kNotSetUp` sentence as
 * their error.
 */
#include "pemrik_desktop/commands/ai/account.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"

#include "pemrik_sync/account/account.hpp"

#include <cstdlib>

#ifndef PEMRIK_ACCOUNTS_DEFAULT
// A build may define its own address; with this empty default, accounts stay off unless the
// environment names one.
#define PEMRIK_ACCOUNTS_DEFAULT ""
#endif

namespace pemrik_desktop {
namespace {

namespace account = pemrik_sync::account;

constexpr std::string_view kNotSetUp =
    "Pemrik accounts aren't set up in this build of Pemrik (it has no accounts address), so there's no account to "
    "sign in to";
// The status without an accounts address: nothing to reach, which is no network failure.
constexpr std::string_view kNotSetUpStatus = R"({"available":false,"user":null,"set_up":false})";

// The client for one call; no address is a service this build doesn't have.
pemrik_sync::Result<account::Account> client(const AppState& state) {
  const std::string base = accounts_url();
  if (base.empty()) return pemrik_sync::fail(pemrik_sync::error::Service{std::string(kNotSetUp)});
  return account::Account::make(*state.secrets, base);
}

// `T` is named by the caller and picks the reply: `void` answers null, anything else goes through
// `account::to_json`. A client that can't be made and a call that fails both end as the error's
// message.
template <typename T, typename F> Answer with_client(const AppState& state, F&& call) {
  auto made = client(state);
  if (!made) return Answer::error(made.error().message());
  auto done = call(*made);
  if (!done) return Answer::error(done.error().message());
  if constexpr (std::is_void_v<T>) return Answer::null();
  else return Answer::value(account::to_json(*done));
}

}  // namespace

std::string accounts_url() {
  // A variable that is set but empty still wins: it gives "" and turns accounts off even in a
  // build with a default.
  const char* set = std::getenv("PEMRIK_ACCOUNTS_URL");
  return set ? std::string(set) : std::string(PEMRIK_ACCOUNTS_DEFAULT);
}

void add_account_commands(Bodies& bodies) {
  bodies.add("account_status", {[](Desktop& desktop, const Arguments&) {
               // This has to come before `with_client`, which would answer a missing address with
               // an error.
               if (accounts_url().empty()) return Answer::value(std::string(kNotSetUpStatus));
               return with_client<account::Status>(desktop.state(), [](const account::Account& a) { return a.status(); });
             }});
  bodies.add("account_sign_up", {[](Desktop& desktop, const Arguments& args) {
               const auto name = args.get<std::string>("name");
               const auto email = args.get<std::string>("email");
               const auto password = args.get<std::string>("password");
               // Capturing by reference is enough here, as `with_client` runs the call before it
               // returns.
               return with_client<account::User>(desktop.state(), [&](const account::Account& a) {
                 return a.sign_up(name, email, password);
               });
             }});
  bodies.add("account_sign_in", {[](Desktop& desktop, const Arguments& args) {
               const auto email = args.get<std::string>("email");
               const auto password = args.get<std::string>("password");
               return with_client<account::User>(desktop.state(), [&](const account::Account& a) {
                 return a.sign_in(email, password);
               });
             }});
  bodies.add("account_sign_out", {[](Desktop& desktop, const Arguments&) {
               return with_client<void>(desktop.state(), [](const account::Account& a) { return a.sign_out(); });
             }});
}

}  // namespace pemrik_desktop
