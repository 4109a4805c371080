/*
 * Holds the table of services a drive can import from, and runs an import for one of them. The
 * table is constant; importers installed at run time sit in one shared set behind a mutex and take
 * precedence over the table's own. A caller's id goes through find to a row, and the installed set
 * or the row then gives the importer. import is the full path for something a person picked, with
 * checks, preparation, flushing and stamping around the importer, while run hands an already open
 * archive straight to one. Connectors without an importer in the table depend on install having
 * been called first.
 */
#include "pemrik_core/connectors.hpp"

#include "pemrik_core/files.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/ingest/bookmarks.hpp"
#include "pemrik_core/ingest/calendar_events.hpp"
#include "pemrik_core/ingest/cashapp.hpp"
#include "pemrik_core/ingest/chats/chatgpt.hpp"
#include "pemrik_core/ingest/chats/claude.hpp"
#include "pemrik_core/ingest/chrome.hpp"
#include "pemrik_core/ingest/contacts.hpp"
#include "pemrik_core/ingest/chats/deepseek.hpp"
#include "pemrik_core/ingest/discord.hpp"
#include "pemrik_core/ingest/doordash.hpp"
#include "pemrik_core/ingest/evernote.hpp"
#include "pemrik_core/ingest/chats/gemini.hpp"
#include "pemrik_core/ingest/goodreads.hpp"
#include "pemrik_core/ingest/google_drive.hpp"
#include "pemrik_core/ingest/google_maps.hpp"
#include "pemrik_core/ingest/google_pay.hpp"
#include "pemrik_core/ingest/google_tasks.hpp"
#include "pemrik_core/ingest/chats/grok.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/instagram.hpp"
#include "pemrik_core/ingest/keep.hpp"
#include "pemrik_core/ingest/kindle.hpp"
#include "pemrik_core/ingest/letterboxd.hpp"
#include "pemrik_core/ingest/linkedin.hpp"
#include "pemrik_core/ingest/mail.hpp"
#include "pemrik_core/ingest/meta.hpp"
#include "pemrik_core/ingest/netflix.hpp"
#include "pemrik_core/ingest/notion.hpp"
#include "pemrik_core/ingest/paypal.hpp"
#include "pemrik_core/ingest/pinterest.hpp"
#include "pemrik_core/ingest/reddit.hpp"
#include "pemrik_core/ingest/slack.hpp"
#include "pemrik_core/ingest/splitwise.hpp"
#include "pemrik_core/ingest/spotify.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/ingest/telegram.hpp"
#include "pemrik_core/ingest/twitter.hpp"
#include "pemrik_core/ingest/venmo.hpp"
#include "pemrik_core/ingest/whatsapp_export.hpp"
#include "pemrik_core/ingest/wise.hpp"
#include "pemrik_core/ingest/youtube.hpp"

#include "pemrik_core/ingest/apple_health.hpp"
#include "pemrik_core/ingest/fitbit.hpp"
#include "pemrik_core/ingest/samsung_health.hpp"
#include "pemrik_core/ingest/strava.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <mutex>

namespace pemrik_core::connectors {

namespace {

// The fields are positional, so a value left out in the middle shifts the ones after it. Ids must
// be in lower case, since find lowers what it is given and compares exactly, and must not repeat,
// since the first match wins. gmail and folder end without an importer: the first needs an
// installed one, the second is refused by import. The order here is also the order of all() and of
// the catalogue's JSON. The table is built at startup, so static initialisers in other source
// files must not read it, as they may run earlier.
const std::vector<Connector> kCatalogue = {
    {"chatgpt", "ChatGPT", Category::ai, "chatgpt", "Every conversation, voice chats included.",
     {"In ChatGPT open Settings → Data controls → Export data, and confirm.",
      "Download the .zip from the email it sends you, and pick it (or the folder it unzips to).",
      "Long histories come in parts (conversations-000.json, conversations-001.json…): pick the .zip or the whole folder so every part comes in."},
     "https://chatgpt.com/#settings/DataControls", {"zip", "json"}, std::nullopt, "personal", {"conversation", "conversations"}, ingest::chats::chatgpt::import},
    {"claude", "Claude", Category::ai, "claude", "Every conversation with its artifacts, plus your projects and memory.",
     {"In Claude open Settings → Privacy → Export data.",
      "The email links to one .zip, or to several files (conversations-000.zip, projects-000.zip, memories-000.zip, light_metadata-000.zip and a manifest). Each link works once.",
      "Download them all into one folder and pick that folder, or pick the single .zip (or the folder it unzips to)."},
     "https://claude.ai/settings/data-privacy-controls", {"zip", "json"}, std::nullopt, "personal", {"conversation", "conversations"}, ingest::chats::claude::import},
    {"grok", "Grok", Category::ai, "grok", "Every conversation.",
     {"On grok.com open Settings → Data controls → Download account data (or go to accounts.x.ai/data).",
      "Download the .zip from the email xAI sends you, and import it."},
     "https://accounts.x.ai/data", {"zip", "json"}, std::nullopt, "personal", {"conversation", "conversations"}, ingest::chats::grok::import},
    {"gemini", "Gemini", Category::ai, "gemini", "Your prompts and Gemini's answers, by day.",
     {"Go to takeout.google.com and choose only My Activity. In its options, keep just Gemini Apps (pick JSON under Multiple formats if you like; HTML works too).",
      "Download it and import the .zip."},
     "https://takeout.google.com/", {"zip", "json", "html"}, std::nullopt, "personal", {"day", "days"}, ingest::chats::gemini::import},
    {"deepseek", "DeepSeek", Category::ai, "deepseek", "Every conversation.",
     {"On chat.deepseek.com open Settings → Data → Export data.",
      "Download the .zip (deepseek_data-…) when it's ready, and import it."},
     "https://chat.deepseek.com/", {"zip", "json"}, std::nullopt, "personal", {"conversation", "conversations"}, ingest::chats::deepseek::import},
    {"takeout", "Google Takeout", Category::google, "google", "Everything in one go: Gmail, Drive, YouTube, Calendar, Contacts, Keep, Tasks, Chrome, Maps, Gemini and Google Pay.",
     {"Go to takeout.google.com, choose what you want, and pick JSON wherever Google offers a format.",
      "Download every part into one folder, pick that folder (or the .zip if there's only one part), and import it."},
     "https://takeout.google.com/", {"zip"}, "google", "personal", {"item", "items"}, ingest::takeout::import},
    {"gmail", "Gmail", Category::email, "gmail", "Every email with its attachments and labels.",
     {"Sign in with Google under Connections to sync Gmail live, or:",
      "Go to takeout.google.com, choose only Mail, and download it.",
      "Pick the .mbox file. Add each Gmail account separately."},
     "https://takeout.google.com/", {"mbox"}, "google", "personal", {"email", "emails"}},
    {"google-drive", "Google Drive", Category::google, "drive", "Your Drive's files and folders, Docs, Sheets and Slides as Word, Excel and PowerPoint.",
     {"Sign in with Google under Connections to keep Drive in sync, or:",
      "Go to takeout.google.com, choose Drive (tick “Include additional info” under Advanced settings to keep the dates), and download it.",
      "Download every part into one folder and import that folder (or the .zip if there's only one part)."},
     "https://takeout.google.com/", {"zip"}, "google", "personal", {"file", "files"}, ingest::google_drive::import},
    {"youtube", "YouTube", Category::google, "youtube", "Watch and search history, playlists, subscriptions and comments.",
     {"Go to takeout.google.com and choose only YouTube and YouTube Music. Under its options, pick JSON for history.",
      "Download it and import the .zip."},
     "https://takeout.google.com/", {"zip", "json", "csv", "html"}, "google", "personal", {"item", "items"}, ingest::youtube::import},
    {"keep", "Google Keep", Category::google, "keep", "Every note and list, with their labels and images.",
     {"Go to takeout.google.com and choose only Keep.",
      "Download it and import the .zip."},
     "https://takeout.google.com/", {"zip", "json"}, std::nullopt, "personal", {"note", "notes"}, ingest::keep::import},
    {"google-tasks", "Google Tasks", Category::google, "tasks", "Your task lists, done and to do.",
     {"Go to takeout.google.com and choose only Tasks.",
      "Download it and import the .zip."},
     "https://takeout.google.com/", {"zip", "json"}, std::nullopt, "personal", {"list", "lists"}, ingest::google_tasks::import},
    {"google-maps", "Google Maps", Category::google, "maps", "Saved and starred places, your lists, labels and reviews, with your notes.",
     {"Go to takeout.google.com and choose Maps (your places) and Saved (add Maps for labeled places).",
      "Download it and import the .zip."},
     "https://takeout.google.com/", {"zip", "json", "csv"}, std::nullopt, "personal", {"place", "places"}, ingest::google_maps::import},
    {"chrome", "Chrome", Category::browsing, "chrome", "Browsing history and bookmarks.",
     {"Go to takeout.google.com and choose only Chrome.",
      "Download it and import the .zip."},
     "https://takeout.google.com/", {"zip", "json", "html"}, std::nullopt, "personal", {"item", "items"}, ingest::chrome::import},
    {"whatsapp", "WhatsApp", Category::messages, "whatsapp", "Chats you export, with their photos and files.",
     {"On an iPhone open a chat, tap its name, then Export chat; on Android open the chat and tap ⋮ → More → Export chat. Include media if you like, and do this for each chat you want.",
      "Save the .zip (or .txt) and import it."},
     std::nullopt, {"zip", "txt"}, "whatsapp", "personal", {"chat", "chats"}, ingest::whatsapp::import},
    {"telegram", "Telegram", Category::messages, "telegram", "Chats and groups, with their photos and files.",
     {"In Telegram Desktop open Settings → Advanced → Export Telegram data, choose what to include, and pick “Machine-readable JSON” as the format.",
      "Open the folder it saves (the one with result.json in it) and import it."},
     "https://desktop.telegram.org/", {"json", "zip"}, std::nullopt, "personal", {"chat", "chats"}, ingest::telegram::import},
    {"slack", "Slack", Category::messages, "slack", "Channels and their threads.",
     {"A workspace owner or admin opens Admin → Workspace settings → Security → Import & export data → Export, and starts an export. Free and Pro plans export public channels only; private channels and DMs need Business+ (with Slack's approval) or Enterprise.",
      "Open the email Slack sends, download the .zip from the export page and import it."},
     std::nullopt, {"zip"}, std::nullopt, "work", {"channel", "channels"}, ingest::slack::import},
    {"discord", "Discord", Category::messages, "discord", "Your messages in servers and DMs.",
     {"In Discord open User Settings → Data & Privacy → Request all of my data.",
      "Download the package from the email and import the .zip."},
     std::nullopt, {"zip"}, std::nullopt, "personal", {"channel", "channels"}, ingest::discord::import},
    {"mail", "Apple Mail or Thunderbird", Category::email, "mail", "Every email in the mailboxes you export, with attachments.",
     {"In Apple Mail select one or more mailboxes, then Mailbox → Export Mailbox… and choose a folder.",
      "In Thunderbird export folders as mbox with the ImportExportTools NG add-on, or use the Mail folder in your Thunderbird profile.",
      "Pick the folder that was saved (or a .mbox file) and import it."},
     std::nullopt, {"mbox", "eml", "zip"}, std::nullopt, "personal", {"email", "emails"}, ingest::mail::import},
    {"x", "X (Twitter)", Category::social, "x", "Your posts, likes and direct messages.",
     {"On X open Settings → Your account → Download an archive of your data.",
      "Download the .zip when it's ready and import it."},
     "https://x.com/settings/download_your_data", {"zip"}, std::nullopt, "personal", {"item", "items"}, ingest::twitter::import},
    {"instagram", "Instagram", Category::social, "instagram", "Messages, posts, comments, likes and saved posts.",
     {"In Instagram open Meta Account (called Accounts Center until recently) → Your information and permissions → Export your information (once Download your information), choose JSON and create the export.",
      "Download the .zip when it's ready and import it."},
     "https://accountscenter.meta.com/info_and_permissions/", {"zip"}, std::nullopt, "personal", {"item", "items"}, ingest::instagram::import},
    {"facebook", "Facebook & Messenger", Category::social, "facebook", "Messenger chats, posts and comments.",
     {"In Facebook open Meta Account (called Accounts Center until recently) → Your information and permissions → Export your information (once Download your information), choose JSON and create the export.",
      "Download the .zip when it's ready and import it."},
     "https://accountscenter.meta.com/info_and_permissions/", {"zip"}, std::nullopt, "personal", {"item", "items"}, ingest::facebook::import},
    {"linkedin", "LinkedIn", Category::social, "linkedin", "Connections, messages, posts, comments and your profile.",
     {"On LinkedIn open Me → Settings & Privacy → Data privacy → Download your data, choose the larger archive, and request it.",
      "LinkedIn emails you when it's ready (part of it within minutes, the rest within a day). Download the .zip and import it."},
     "https://linkedin.com/mypreferences/d/download-my-data", {"zip", "csv"}, std::nullopt, "work", {"item", "items"}, ingest::linkedin::import},
    {"reddit", "Reddit", Category::social, "reddit", "Your posts, comments, messages, chats and saved posts.",
     {"On Reddit open reddit.com/settings/data-request, choose your whole account history, and send the request.",
      "Download the .zip from the message Reddit sends you, and import it."},
     "https://reddit.com/settings/data-request", {"zip", "csv"}, std::nullopt, "personal", {"item", "items"}, ingest::reddit::import},
    {"pinterest", "Pinterest", Category::social, "pinterest", "Your pins, boards, searches, comments and messages.",
     {"On pinterest.com open Settings → Privacy and data, and under Request your data choose Start request.",
      "Pinterest emails a secure download link (within 48 hours). Save the file and import it."},
     "https://pinterest.com/settings/privacy", {"zip", "html"}, std::nullopt, "personal", {"page", "pages"}, ingest::pinterest::import},
    {"spotify", "Spotify", Category::media, "spotify", "Listening history, library, playlists and searches.",
     {"On spotify.com open Account → Privacy settings → Download your data. Tick Extended streaming history too for every play since you joined.",
      "Download the .zip from the email and import it."},
     "https://spotify.com/account/privacy/", {"zip", "json"}, "spotify", "personal", {"item", "items"}, ingest::spotify::import},
    {"netflix", "Netflix", Category::media, "netflix", "What you watched, and when.",
     {"On netflix.com open Account → Profiles → your profile → Viewing activity, and choose Download all at the bottom.",
      "For every profile at once, with times, ask for your data at netflix.com/account/getmyinfo instead.",
      "Import NetflixViewingHistory.csv, or download the .zip Netflix emails you and import it."},
     "https://netflix.com/viewingactivity", {"csv", "zip"}, std::nullopt, "personal", {"title", "titles"}, ingest::netflix::import},
    {"kindle", "Kindle highlights", Category::media, "kindle", "Highlights and notes from your books.",
     {"Connect your Kindle by USB and open its documents folder.",
      "Pick “My Clippings.txt” there and import it."},
     std::nullopt, {"txt"}, std::nullopt, "personal", {"book", "books"}, ingest::kindle::import},
    {"goodreads", "Goodreads", Category::media, "goodreads", "Your shelves, ratings and reviews.",
     {"On goodreads.com open My Books → Import and export (under Tools) → Export library.",
      "Download goodreads_library_export.csv when the link appears, and import it."},
     "https://goodreads.com/review/import", {"csv"}, std::nullopt, "personal", {"book", "books"}, ingest::goodreads::import},
    {"letterboxd", "Letterboxd", Category::media, "letterboxd", "Your diary, ratings, reviews, watchlist and lists.",
     {"On letterboxd.com open Settings → Data → Export your data.",
      "Download the .zip Letterboxd makes for you, and import it."},
     "https://letterboxd.com/settings/data/", {"zip", "csv"}, std::nullopt, "personal", {"film", "films"}, ingest::letterboxd::import},
    {"notion", "Notion", Category::notes, "notion", "Pages, sub-pages and databases, with their images and files.",
     {"In Notion open Settings → Workspace → General → Export all workspace content, and choose Markdown & CSV.",
      "Download the .zip from the email Notion sends you, and import it."},
     "https://notion.so/", {"zip"}, std::nullopt, "work", {"page", "pages"}, ingest::notion::import},
    {"evernote", "Evernote", Category::notes, "evernote", "Every note, with its tags, images and attachments.",
     {"In the Evernote desktop app, right-click a notebook (or select notes) and choose Export…, then pick ENEX. Do this for each notebook.",
      "Pick the .enex file (or a folder of them) and import it."},
     std::nullopt, {"enex", "zip"}, std::nullopt, "personal", {"note", "notes"}, ingest::evernote::import},
    {"calendar", "Calendar (.ics)", Category::notes, "calendar", "Events from Google, Apple or Outlook calendars.",
     {"Export your calendar as .ics: Google Calendar → Settings → Import & export → Export; Apple Calendar → File → Export; Outlook → Save calendar.",
      "Pick the .ics file (or the .zip with one per calendar) and import it."},
     std::nullopt, {"ics", "zip"}, "google", "personal", {"event", "events"}, ingest::calendar::import},
    {"contacts", "Contacts (.vcf)", Category::notes, "contacts", "People, with their emails, phones, addresses and notes.",
     {"Export contacts as a vCard: Google Contacts → Export → vCard; Apple Contacts → File → Export → Export vCard.",
      "Pick the .vcf file and import it."},
     std::nullopt, {"vcf", "zip"}, "google", "personal", {"contact", "contacts"}, ingest::contacts::import},
    {"bookmarks", "Browser bookmarks", Category::browsing, "bookmarks", "Bookmarks from Chrome, Chromium, Brave, Edge or Firefox.",
     {"Export bookmarks as HTML: Chrome, Chromium, Brave or Edge → Bookmark manager → ⋮ → Export bookmarks; Firefox → Bookmarks → Manage bookmarks → Import and Backup → Export Bookmarks to HTML.",
      "Pick the .html file it saves and import it."},
     std::nullopt, {"html", "htm"}, std::nullopt, "personal", {"bookmark", "bookmarks"}, ingest::bookmarks::import},
    {"paypal", "PayPal", Category::money, "paypal", "Every payment you sent and received, with who it was with and what it was for.",
     {"On paypal.com go to paypal.com/reports/dlog (Activity → Statements → Activity report).",
      "Choose All transactions, up to 12 months, and CSV; download each year you want into one folder.",
      "Import the Download.CSV files (or a statement's MSR-….CSV), or the folder they're in."},
     "https://paypal.com/reports/dlog", {"csv", "zip"}, std::nullopt, "personal", {"transaction", "transactions"}, ingest::paypal::import},
    {"venmo", "Venmo", Category::money, "venmo", "Every payment, charge and transfer, with who it was with and the note.",
     {"On venmo.com, sign in and open Statements.",
      "Choose a month and Download CSV; repeat for each month you want (put them in one folder).",
      "Import the VenmoStatement_….csv files, or the folder they're in."},
     "https://venmo.com/statement", {"csv", "zip"}, std::nullopt, "personal", {"transaction", "transactions"}, ingest::venmo::import},
    {"cash-app", "Cash App", Category::money, "cash-app", "Every payment, deposit, cash-out, card purchase and trade in your activity.",
     {"On cash.app, sign in and open Activity (or Statements), then choose Export CSV.",
      "Import the cash_app_report_….csv it downloads."},
     "https://cash.app/account/activity", {"csv", "zip"}, std::nullopt, "personal", {"transaction", "transactions"}, ingest::cashapp::import},
    {"wise", "Wise", Category::money, "wise", "Card spending, transfers and money received, in every currency you hold.",
     {"In Wise open a balance → Statements (or Account → Statements and reports), pick the dates and CSV, and download.",
      "Download one statement per currency into a folder, or export your transfer history.",
      "Import the .csv files, or the folder they're in."},
     "https://wise.com/balances/statements", {"csv", "zip"}, std::nullopt, "personal", {"transaction", "transactions"}, ingest::wise::import},
    {"splitwise", "Splitwise", Category::money, "splitwise", "Every shared expense and settle-up, with everyone's share, and where each group stands.",
     {"On splitwise.com open a group (or a friend), click the gear icon, and choose Export as spreadsheet. In the app: open it, scroll the menu at the top, and tap Export.",
      "Do this for each group and friend you want, put the .csv files in one folder, and import that folder."},
     "https://splitwise.com/", {"csv", "zip"}, std::nullopt, "personal", {"expense", "expenses"}, ingest::splitwise::import},
    {"google-pay", "Google Pay & Wallet", Category::money, "google-pay", "Purchases from Google, and money sent to and received from people.",
     {"Go to takeout.google.com, choose Google Pay (and Google Wallet if you like), and download it.",
      "Import the takeout-….zip, or the folder it unzips to."},
     "https://takeout.google.com/", {"zip", "csv", "json"}, std::nullopt, "personal", {"transaction", "transactions"}, ingest::google_pay::import},
    {"apple-health", "Apple Health", Category::health, "apple-health", "Steps, distance, energy, sleep, heart rate and weight by day, and every workout.",
     {"On your iPhone open Health, tap your picture, and choose Export All Health Data.",
      "Send the export.zip to this computer (AirDrop works), and import it."},
     std::nullopt, {"zip", "xml"}, std::nullopt, "personal", {"day", "days"}, ingest::apple_health::import},
    {"strava", "Strava", Category::health, "strava", "Every activity: runs, rides, swims and workouts, with distance, time, climb and heart rate.",
     {"On strava.com open Settings → My Account → Download or Delete Your Account → Get Started, and choose Request Your Archive.",
      "Strava emails a link to export_….zip (it can take a few hours). Download it and import it."},
     "https://strava.com/athlete/delete_your_account", {"zip", "csv"}, std::nullopt, "personal", {"activity", "activities"}, ingest::strava::import},
    {"samsung-health", "Samsung Health", Category::health, "samsung-health", "Steps, distance, sleep, heart rate and weight by day, and every exercise.",
     {"In Samsung Health tap ⋮ → Settings → Download personal data → Download, and confirm with your Samsung account.",
      "It saves a samsunghealth_… folder under Download/Samsung Health on the phone. Copy that folder to this computer and import it."},
     std::nullopt, {"zip"}, std::nullopt, "personal", {"day", "days"}, ingest::samsung_health::import},
    {"fitbit", "Fitbit (Google Health)", Category::health, "fitbit", "Steps, distance, active minutes, sleep, heart rate and weight by day, and every exercise.",
     {"Go to takeout.google.com, choose Google Health (called Fitbit before 2026), and download it.",
      "Download every part into one folder, and import that folder (or the .zip if there's only one part)."},
     "https://takeout.google.com/", {"zip"}, std::nullopt, "personal", {"day", "days"}, ingest::fitbit::import},
    {"doordash", "DoorDash", Category::shopping, "doordash", "Every order: the restaurant or store, what you got, and when.",
     {"In the DoorDash app open Account → Manage Account, verify it's you, and choose Request Archive (or go to doordash.com/consumer/privacy/manage_account).",
      "Download the .zip from the email DoorDash sends (it can take a few hours), and import it."},
     "https://doordash.com/consumer/privacy/manage_account", {"zip", "csv"}, std::nullopt, "personal", {"order", "orders"}, ingest::doordash::import},
    {"folder", "A folder on this computer", Category::files, "local", "Documents, notes, PDFs, screenshots — any folder.",
     {"Choose any folder. Pemrik can search it where it is or copy it into your drive, and reads inside PDFs and Office files. A copied folder can be added again later to bring in what changed."},
     std::nullopt, {}, std::nullopt, "personal", {"file", "files"}},
};

// Held for each use of installed(). It isn't recursive, so code that holds it must not call an
// importer or any function here that locks it again.
std::mutex installed_lock;
// A local static is built on first use, so an install during another source file's static
// initialisation still finds it. The reference may be used only while installed_lock is held;
// callers finish with it, or copy what they need, before letting the lock go.
Importers& installed() {
  static Importers importers;
  return importers;
}

// The ordered JSON type keeps the keys as they are added here, where the plain one would sort them
// by name. The importer isn't mentioned, so a reader of this JSON can't tell from it whether a row
// can be imported: importable answers that.
nlohmann::ordered_json row_json(const Connector& c) {
  nlohmann::ordered_json out;
  out["id"] = c.id;
  out["name"] = c.name;
  out["category"] = word(c.category);
  out["service"] = c.service;
  out["brings"] = c.brings;
  out["steps"] = nlohmann::ordered_json::array();
  for (auto step : c.steps) out["steps"].push_back(step);
  // A missing address is written as null, so the key is there in each row. live is treated the
  // same way.
  out["url"] = c.url ? nlohmann::ordered_json(*c.url) : nlohmann::ordered_json(nullptr);
  // Made an array before the loop, so a row with no extensions, such as folder, gives [] and not
  // null.
  out["accepts"] = nlohmann::ordered_json::array();
  for (auto extension : c.accepts) out["accepts"].push_back(extension);
  out["live"] = c.live ? nlohmann::ordered_json(*c.live) : nlohmann::ordered_json(nullptr);
  out["default_vault"] = c.default_vault;
  // One and many, in that order: ["day", "days"].
  out["unit"] = nlohmann::ordered_json::array({c.unit.first, c.unit.second});
  return out;
}

// Wraps a whole sentence as an import error. The callers here write it without a closing full
// stop, and new ones should match.
Error refusal(std::string sentence) { return error::Import{std::move(sentence)}; }

}  // namespace

// These words go out as the category in the JSON, so changing one changes what its readers see.
std::string_view word(Category category) {
  // The switch has no default, which lets a compiler warn when a new category isn't given its
  // word. A value outside the enum falls through to the last return and reads as files.
  switch (category) {
    case Category::ai: return "ai";
    case Category::email: return "email";
    case Category::messages: return "messages";
    case Category::social: return "social";
    case Category::media: return "media";
    case Category::notes: return "notes";
    case Category::google: return "google";
    case Category::files: return "files";
    case Category::browsing: return "browsing";
    case Category::money: return "money";
    case Category::health: return "health";
    case Category::shopping: return "shopping";
  }
  return "files";
}

// Hands out the table itself, not a copy, so references into it hold until static objects are
// destroyed at exit.
const std::vector<Connector>& all() { return kCatalogue; }

// Takes the id loosely: outer white space and ASCII case don't matter, so " ChatGPT " finds
// chatgpt. Spelling does: "Google Drive" becomes "google drive", which isn't google-drive, and
// gives null. The pointer leads into the table, so the caller must not free it.
const Connector* find(std::string_view id) {
  std::string key(unicode::ascii_trim(id));
  // Lowering by hand touches A to Z only and doesn't depend on the locale. 'G' is 6 past 'A' and
  // becomes 'g', 6 past 'a'; digits, hyphens and bytes above ASCII stay as they were.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& row : kCatalogue)
    if (row.id == key) return &row;
  return nullptr;
}

std::vector<std::string_view> account_folders(const Connector& row) {
  // A plain row stands for its own service alone. takeout is answered instead with the services of
  // the connectors its products belong to, because one such export holds the data of several.
  if (row.id != "takeout") return {row.service};
  using ingest::takeout::Product;
  std::vector<std::string_view> out;
  // Counts through Product by number, which needs its values to run without gaps from 0 to
  // GoogleHealth. A product added after GoogleHealth is left out until this bound moves. The row
  // found is used without a null test, so connector_of must give an id the table has for each
  // product. Two products of the same connector would give its service twice.
  for (auto i = 0; i <= static_cast<int>(Product::GoogleHealth); ++i)
    out.push_back(find(ingest::takeout::connector_of(static_cast<Product>(i)))->service);
  return out;
}

// dump with no arguments throws on text that isn't valid UTF-8, and the rows hold characters such
// as → and …, so the table must stay saved as UTF-8.
std::string to_json(const Connector& connector) { return row_json(connector).dump(); }

// Built anew at each call, with the rows in table order, so a caller that needs it often may want
// to keep the text.
std::string catalogue_json() {
  auto out = nlohmann::ordered_json::array();
  for (const auto& row : kCatalogue) out.push_back(row_json(row));
  return out.dump();
}

// Replaces the whole set rather than adding to it: installing a set with only gmail after one with
// only by_id entries leaves no by_id entries. An import that has already taken its copy isn't
// affected.
void install(Importers importers) {
  std::lock_guard lock(installed_lock);
  installed() = std::move(importers);
}

// Tells whether an import can be offered for a row as things stand now, so the answer may change
// after install.
bool importable(const Connector& row) {
  // folder has no importer in its row and import refuses it, yet it counts as importable, because
  // a folder is brought in through import_folder.
  if (row.id == "folder") return true;
  std::lock_guard lock(installed_lock);
  const auto& importers = installed();
  // gmail has its own slot in the set with different arguments: a path, a vault and an account
  // rather than an open archive and a target. Only that slot counts here; an entry for gmail in
  // by_id would not.
  if (row.id == "gmail") return static_cast<bool>(importers.gmail);
  // Either source is enough, as run and import both use the one when the other is missing.
  return row.importer != nullptr || importers.by_id.contains(row.id);
}

// Runs a connector's importer over an archive the caller has opened. It leaves out what import
// does around that: the vault isn't checked, texts and photos aren't prepared, nothing is flushed
// or stamped here, and the archive's warnings aren't added to the report. A caller that needs
// those must see to them.
Result<filing::Report> run(const Drive& drive, std::string_view id, filing::archive::Archive& archive,
                           const filing::Target& target) {
  const Connector* row = find(id);
  // The message quotes the id as it was given, not the trimmed and lowered form that was looked
  // up.
  if (row == nullptr) return fail(refusal("there's no connector called " + error::quote(id)));
  // Starts from the row's own importer, which is null for gmail and folder, and lets an installed
  // one under the same id replace it. Only by_id is looked at, so gmail is refused here even when
  // its own slot is filled, unless by_id has it too.
  ingest::Importer importer = row->importer;
  {
    // The importer is copied out and the lock let go before the call. Holding it through an import
    // would block the other functions that need it, and would deadlock if the importer came back
    // to run, as the mutex isn't recursive.
    std::lock_guard lock(installed_lock);
    const auto& by_id = installed().by_id;
    if (const auto it = by_id.find(row->id); it != by_id.end()) importer = it->second;
  }
  if (importer == nullptr) return fail(refusal(std::string(row->name) + " can't be imported from a file"));
  return importer(drive, archive, target);
}

// Imports what a person picked into a vault of the drive. The id and vault are checked first, then
// the drive is prepared, then the importer runs and its writes are flushed, and stamping comes
// last. A failure returns at once except in the importer, whose error waits until the flush is
// done.
Result<filing::Report> import(const Drive& drive, std::string_view id, const std::filesystem::path& picked,
                              const filing::Target& target) {
  const Connector* row = find(id);
  if (row == nullptr) return fail(refusal("there's no connector called " + error::quote(id)));
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  // Checked before leftovers are cleared or anything is prepared, so a mistyped vault stops the
  // import early. The id must match exactly; unlike the connector's it isn't trimmed or lowered.
  bool known_vault = false;
  for (const auto& vault : settings->vault) known_vault = known_vault || vault.id == target.vault;
  if (!known_vault) return fail(error::UnknownVault{target.vault});

  // One copy serves the whole call, so an install that happens meanwhile can't give this import
  // its preparation from one set and its importer from another. Copying also lets the lock go
  // before any of the functions runs.
  Importers importers;
  {
    std::lock_guard lock(installed_lock);
    importers = installed();
  }
  drive.clear_leftovers();
  // Collects what the two preparation steps have to say. Only its info and warnings reach the
  // caller; what it counts as added or updated stays out of the result, so the totals speak of the
  // import alone.
  filing::Report preparation;
  bool stamp_due = false;
  // A step that isn't installed is skipped. When this one is, its yes or no is kept until the end,
  // since the stamp may follow only once the import has gone through.
  if (importers.refresh_texts) {
    auto due = importers.refresh_texts(drive, preparation);
    if (!due) return fail(due.error());
    stamp_due = *due;
  }
  // Runs after the texts and reports into the same preparation. A failure here ends the import
  // before the picked file is opened.
  if (importers.catch_up_photos) {
    if (auto ok = importers.catch_up_photos(drive, preparation); !ok) return fail(ok.error());
  }

  const std::string cannot = std::string(row->name) + " can't be imported from a file";
  // The refusal is only a starting value: each branch below either replaces it or returns.
  Result<filing::Report> report = fail(refusal(cannot));
  // The documents and copies written are flushed to stable storage once, at the end.
  files::SyncBatch flushes;
  // gmail gets the picked path itself, not an opened archive, so the test for an empty archive
  // doesn't apply to it. Without an installed importer it is refused, as its row has none to fall
  // back on.
  if (row->id == "gmail") {
    if (!importers.gmail) return fail(refusal(cannot));
    report = importers.gmail(drive, picked, target.vault, filing::account(target));
  } else if (row->id == "folder") {
    return fail(refusal("a folder is copied with a destination: use import_folder"));
  } else {
    // The same choice as in run: installed first, then the row's. It is made from the copy taken
    // above, so it needs no lock. A change to the rule belongs in both places.
    const auto installed_importer = importers.by_id.find(row->id);
    ingest::Importer importer = row->importer;
    if (installed_importer != importers.by_id.end()) importer = installed_importer->second;
    auto archive = filing::archive::Archive::open(picked);
    if (!archive) return fail(archive.error());
    // An archive that opens but lists nothing is refused, so an empty pick isn't reported as a
    // successful import of nothing. This and the open come before the null test, so a bad pick is
    // named ahead of a connector that has no importer.
    if (archive->entries().empty()) return fail(refusal(picked.string() + " has no files in it"));
    if (importer == nullptr) return fail(refusal(cannot));
    report = importer(drive, *archive, target);
    // The archive's warnings go after the importer's own. They are taken once the importer has
    // returned, so any raised while it was reading are included.
    if (report) report->warnings.insert(report->warnings.end(), archive->warnings().begin(), archive->warnings().end());
  }
  // The batch is finished whether or not the importer succeeded, as a failed one may have written
  // documents before it stopped. If both went wrong the importer's error is the one returned,
  // being looked at first.
  auto flushed = flushes.finish();
  if (!report) return fail(report.error());
  if (!flushed) return fail(flushed.error());
  // Stamping waits for a flushed import that changed something. Added 0 and updated 3 sum to 3 and
  // stamp, while an import that finds nothing new gives 0 and doesn't, even when a stamp is due.
  if (stamp_due && report->added + report->updated > 0) {
    if (auto stamped = filing::stamp_texts(drive); !stamped) return fail(stamped.error());
  }
  // Preparation notes go after the import's own, so the warnings read importer, archive,
  // preparation; for gmail there is no archive part.
  report->info.insert(report->info.end(), preparation.info.begin(), preparation.info.end());
  report->warnings.insert(report->warnings.end(), preparation.warnings.begin(), preparation.warnings.end());
  return report;
}

}  // namespace pemrik_core::connectors
