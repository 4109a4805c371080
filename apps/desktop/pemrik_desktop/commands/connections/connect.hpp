// Connecting accounts from the connect wizard: Google and Spotify through the browser, GitHub
// by a pasted token, Notion and Slack through their hosted MCP servers, WhatsApp from the
// app's data on this computer. A browser sign-in ends early on `cancel_sign_in`. Copied
// accounts then sync at once under `work`, and the command answers that sync's lines.
#pragma once

#include "pemrik_desktop/bodies.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include "pemrik_sync/browser.hpp"
#include "pemrik_sync/error.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace pemrik_desktop {

class Desktop;
struct AppState;

void add_connect_commands(Bodies& bodies);

// Runs a browser sign-in with a stop that `cancel_sign_in` requests from now on: its
// connection, its failure's sentence, or "Sign-in cancelled.".
std::expected<pemrik_core::config::Connection, std::string> browser_sign_in(
    AppState& state, const std::function<pemrik_sync::Result<pemrik_core::config::Connection>(std::stop_token)>& sign_in);

// The browser opener handed to the sign-ins: the desktop's link opener.
pemrik_sync::OpenBrowser browser_opener(Desktop& desktop);

// After a connection was recorded: logs it (`detail`, else "Connected {provider} account
// {account}"), then, holding `work`, runs `first` (its failure ends it) and syncs the account
// once. The sync's lines joined by line feeds, or the sentence that ended it.
std::expected<std::string, std::string> first_sync(Desktop& desktop, const pemrik_core::Drive& drive,
                                                   const pemrik_core::config::Connection& connection,
                                                   std::string_view detail = {},
                                                   const std::function<std::optional<std::string>()>& first = {});

}  // namespace pemrik_desktop
