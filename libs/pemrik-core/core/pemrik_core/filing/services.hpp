// The ids of the sources that imports file under, one for each row of the connectors' table
// and in its order, as a plain list for the drive tools below the imports, which keep a
// vault's folders of these apart from the user's own. The connectors' tests check that the
// lists and the table agree.
#pragma once

#include <array>
#include <string_view>

namespace pemrik_core::filing {

inline constexpr std::array<std::string_view, 46> kServiceIds = {
    "chatgpt", "claude", "grok", "gemini", "deepseek", "takeout", "gmail", "google-drive",
    "youtube", "keep", "google-tasks", "google-maps", "chrome", "whatsapp", "telegram", "slack",
    "discord", "mail", "x", "instagram", "facebook", "linkedin", "reddit", "pinterest", "spotify",
    "netflix", "kindle", "goodreads", "letterboxd", "notion", "evernote", "calendar", "contacts",
    "bookmarks", "paypal", "venmo", "cash-app", "wise", "splitwise", "google-pay", "apple-health",
    "strava", "samsung-health", "fitbit", "doordash", "folder"};

// The folders that rows whose folder isn't their id file under (their `service`): Google Drive,
// Tasks and Maps, the folder copy, and Google's own folder for Takeout.
inline constexpr std::array<std::string_view, 5> kServiceFolders = {"drive", "tasks", "maps", "local", "google"};

}  // namespace pemrik_core::filing
