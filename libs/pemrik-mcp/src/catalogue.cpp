/*
 * Describes the server to MCP clients: the answer to initialize and the list of tools with their
 * texts, argument schemas and hints. Everything hangs on the tool's name: kNames says which exist,
 * schema_for picks the schema, and entry_for the title, text and write flag. tool joins these into
 * one record, taking the schema through input_schema, which builds it once and keeps it in a
 * locked cache. tools_list_json puts the records, sorted by name, into one text made on first use.
 * Names not in kNames give null from input_schema and tool.
 */
#include "pemrik_mcp/catalogue.hpp"

#include "pemrik_mcp/instructions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace pemrik_mcp::catalogue {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A tool is listed for clients only if it is named here. A new name also needs a branch in
// schema_for, which otherwise gives null, and one in entry_for, which otherwise gives the texts of
// get_permissions. The array's size has to grow with it.
constexpr std::array<std::string_view, 11> kNames = {
    "ls", "find", "cat", "recall", "grep", "tally", "stat", "get_original", "add_note", "add_file", "get_permissions"};

// Property schemas, in the forms every tool's arguments use.
json described(json schema, std::string_view description) {
  schema["description"] = description;
  return schema;
}
json required_string(std::string_view description) { return described({{"type", "string"}}, description); }
json optional_string(std::string_view description) {
  // Gives {"type": ["string", "null"], "default": null} plus the text, so both a missing argument
  // and an explicit null fit.
  return described({{"type", {"string", "null"}}, {"default", nullptr}}, description);
}
// For switches with just two states, where leaving it out is the same as false. optional_bool is
// for arguments where unset has a meaning of its own.
json flag(std::string_view description) {
  return described({{"type", "boolean"}, {"default", false}}, description);
}
// Null is a third state: grep's case_sensitive left unset lets the pattern's capital letters
// decide, while false forces case to be ignored.
json optional_bool(std::string_view description) {
  return described({{"type", {"boolean", "null"}}, {"default", nullptr}}, description);
}
// Rules out negative numbers and fractions but sets no upper bound; a range such as grep's 0–5 for
// context stands only in the text.
json optional_count(std::string_view description) {
  return described({{"type", {"integer", "null"}}, {"format", "uint"}, {"minimum", 0}, {"default", nullptr}},
                   description);
}
json optional_number(std::string_view description) {
  return described({{"type", {"number", "null"}}, {"format", "double"}, {"default", nullptr}}, description);
}
// Header names are free and only the values are checked to be strings: {"subject": "trip"} fits,
// {"subject": 3} doesn't.
json optional_headers(std::string_view description) {
  return described({{"type", {"object", "null"}}, {"additionalProperties", {{"type", "string"}}}, {"default", nullptr}},
                   description);
}
json optional_words(std::string_view description) {
  return described({{"type", {"array", "null"}}, {"items", {{"type", "string"}}}, {"default", nullptr}}, description);
}
// Drops the default but keeps null among the types. recall's arguments use it, so their schema
// names no value for an argument left out.
json without_default(json schema) {
  schema.erase("default");
  return schema;
}

// required is written only when it has names, so a tool whose arguments are all optional, such as
// ls or find, has no such key.
json object_schema(json properties, std::vector<std::string> required = {}) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = required;
  return schema;
}

// Shared by find, grep, recall and tally, so the four describe the archive in the same words.
constexpr std::string_view kIncludeArchive = "Also search archived items. Excluded items are never available.";
constexpr std::string_view kWhere =
    R"(Only files whose headers contain this text, ignoring case, e.g. {"from": "<name or address>"}.)";

json ls_schema() {
  return object_schema(
      {{"path", optional_string(R"(Folder to list, e.g. "/" or "/startup/gmail". Defaults to the top of the drive.)")}});
}

// Serves both stat and get_original; a change for one of them changes the other.
json path_schema() {
  return object_schema(
      {{"path", required_string(R"(A file or folder path, e.g. "/startup/drive/Legal/Investor_Agreement.pdf".)")}},
      {"path"});
}

// The 400 stands only in the text, since the schema's default is null; a new default for the tool
// means editing the sentence as well.
json cat_schema() {
  return object_schema(
      {{"path", required_string("File to read. For PDFs and Office documents this returns the extracted text.")},
       {"offset", optional_count("First line to return, starting at 1.")},
       {"limit", optional_count("Number of lines to return (default 400).")}},
      {"path"});
}

// Only title and text are required. Where a sentence runs over adjacent literals the compiler
// joins them, so each piece has to bring its own space or \n.
json note_schema() {
  return object_schema(
      {{"title", required_string(R"(A short title, e.g. "Trip ideas". It names the file.)")},
       {"text", required_string("What to keep, in Markdown: the note, a summary, or the conversation written out "
                                "(who said what,\nin order). Include what someone reading it later in another AI "
                                "app would need.")},
       {"folder", optional_string(R"(The folder to put it in, e.g. "/mcp-data/preferences": inside a vault you may add to (see)"
                                  "\nget_permissions). Pick one that fits what it's about; leave it out for a dated "
                                  "folder.")}},
      {"title", "text"});
}

// Some arguments lean on others: near goes with like, within_km with near, and like lowers the
// default limit from 200 to 10. The schema doesn't express that, so the texts carry it. json sorts
// its keys, so clients see the properties in alphabetical order, not in this one.
json find_schema() {
  return object_schema(
      {{"include_archive", flag(kIncludeArchive)},
       {"path", optional_string("Folder to search under. Defaults to the whole drive.")},
       {"name", optional_string(R"(Glob on the file or folder name, case-insensitive: "*.pdf", "*invoice*", "message.md".)")},
       {"after", optional_string("Only items modified on or after this day (YYYY-MM-DD). Emails and chats carry the "
                                 "date they were sent.")},
       {"before", optional_string("Only items modified on or before this day (YYYY-MM-DD).")},
       {"kind", optional_string(R"("file" or "folder".)")},
       {"where", optional_headers(kWhere)},
       {"sort", optional_string(R"("newest" or "oldest" first, across every folder (default: by folder and name). "newest")"
                                "\nalso gives the latest email of a Gmail account that's read live, by Gmail's own "
                                "dates.")},
       {"limit", optional_count("Maximum results (default 200; 10 with `like`).")},
       {"like", optional_string(R"(Photos that look like this, best first: "a dog on a beach", "whiteboard with a diagram". Works)"
                                "\nwhen photo search is on; look at what it finds with get_original. Each photo found "
                                "shows when\nand where it was taken and with what, when it says so; after and before "
                                "go by when it was taken.")},
       {"near", optional_string(R"(With like: only photos taken near this place, as "latitude,longitude" in degrees. Photos that)"
                                "\ndon't say where they were taken are left out.")},
       {"within_km", optional_number("With near: how far from it, in km (default 25).")}});
}

// Only pattern is required. Its text suggests alternatives with |, which need regex set too, so
// the two texts have to agree. max_results counts lines or, with output "files", files.
json grep_schema() {
  return object_schema(
      {{"include_archive", flag(kIncludeArchive)},
       {"pattern", required_string("Text to look for. Case-insensitive unless it contains a capital letter. For "
                                   "several wordings\nat once, set regex and list them: \"flight|airfare|itinerary\".")},
       {"path", optional_string("Folder or file to search. Defaults to everything you can see.")},
       {"regex", optional_bool(R"(Treat the pattern as a regular expression (e.g. "^from: " to match only email sender lines).)")},
       {"case_sensitive", optional_bool("Force case-sensitive (true) or case-insensitive (false) matching.")},
       {"glob", optional_string(R"(Only search files whose name matches this glob, e.g. "message.md" for email bodies or "*.pdf".)")},
       {"all_of", optional_words("Words that must also appear somewhere in the same file (every one of them).")},
       {"where", optional_headers(kWhere)},
       {"after", optional_string("Only files dated on or after this day (YYYY-MM-DD).")},
       {"before", optional_string("Only files dated on or before this day (YYYY-MM-DD).")},
       {"output", optional_string(R"("lines" (default): the matching lines. "files": each matching file once with its number of matching)"
                                  "\nlines, and exact totals. \"count\": only the exact totals.")},
       {"sort", optional_string(R"("newest" or "oldest" first (default: by folder and name).)")},
       {"context", optional_count("Lines to show before and after each match (0\u20135), e.g. to see the reply in a chat.")},
       {"max_results", optional_count(R"(Maximum matching lines (default 100), or files listed with output "files".)")}},
      {"pattern"});
}

// The numbers 8000 and 100 match kDefaults of the recall tool, which does the work.
// include_archive is the only argument here that keeps a default, false.
json recall_schema() {
  return object_schema(
      {{"query", required_string("A question in plain words; quoted text is a phrase, and | separates alternatives.")},
       {"path", without_default(optional_string("Folder or file to search. Defaults to everything allowed."))},
       {"after", without_default(optional_string("YYYY-MM-DD; dated on or after."))},
       {"before", without_default(optional_string("YYYY-MM-DD; dated on or before."))},
       {"max_tokens", without_default(optional_count("Most tokens of passage headers and text (default 8000)."))},
       {"limit", without_default(optional_count("Most passages returned (default 100)."))},
       {"include_archive", flag(kIncludeArchive)}},
      {"query"});
}

// Nothing is required: a call without arguments asks for a plain total. Text with \n sits in
// ordinary literals, since a raw one would keep the backslash. The pattern and sum texts use the ~
// delimiter because their examples contain )", which would end a plain raw literal early.
json tally_schema() {
  return object_schema(
      {{"include_archive", flag(kIncludeArchive)},
       {"path", optional_string(R"(Folder (or one file) to count in, e.g. "/personal/gmail". Defaults to everything you can see.)")},
       {"by", optional_string(
                  R"(What to group by: a header ("from", "to", "cc", "labels", "people", "participants", "author", "tags"…),)"
                  "\n\"sender\" (who wrote each chat message), \"year\", \"month\", \"day\", \"weekday\", \"hour\", "
                  "\"folder\" (each\nfolder or file directly inside path: each service, account or chat), \"match\" "
                  "(what the pattern's\nfirst group captures, e.g. the artist of each play), or \"entry\" (each entry "
                  "on its own with its day;\nwith sum, biggest first: the largest payments, the longest runs). Leave "
                  "it out for a plain total.")},
       {"count", optional_string(
                     R"("files" (each email, chat or document once) or "lines" (each entry of a chat or history — a)"
                     "\nmessage, a play, a visit — or with a pattern each matching line). Default: files, but lines "
                     "for\n\"sender\" and \"match\".")},
       {"pattern", optional_string(
                       R"(Only count files (or lines) containing this text. With by "match", a regex whose first group is what)"
                       "\n" R"~(to group by, e.g. "\*\* — ([^·(]+)" for the artist of each play.)~")},
       {"regex", optional_bool("Treat the pattern as a regular expression.")},
       {"glob", optional_string(R"(Only files whose name matches this glob, e.g. "message.md" for emails.)")},
       {"where", optional_headers(kWhere)},
       {"after", optional_string("Only files dated on or after this day (YYYY-MM-DD).")},
       {"before", optional_string("Only files dated on or before this day (YYYY-MM-DD).")},
       {"sum", optional_string("Add up amounts instead of only counting: a regex whose first group is the number, e.g.\n"
                               R"~("Total:? \$([0-9.,]+)". In files mode the last match in each file counts (receipts give the total last); in lines mode, each line's.)~")},
       {"limit", optional_count("Most groups to show (default 25). Grouped by date, the most recent ones are shown.")}});
}

// name is the only required argument, as a call with the name alone asks for an upload link. The
// schema lets text, base64 and file appear together; that the content comes one way is said only
// in the tool's description.
json file_schema() {
  json attached = object_schema(
      {{"download_url", {{"type", "string"}}},
       {"file_id", {{"type", "string"}}},
       {"mime_type", {{"type", "string"}, {"default", nullptr}}},
       {"file_name", {{"type", "string"}, {"default", nullptr}}}},
      {"download_url", "file_id"});
  // Only the four fields above are accepted in an attached file. The outer schema has no such
  // limit.
  attached["additionalProperties"] = false;
  attached["description"] = "A file attached in ChatGPT, as ChatGPT hands it to an app: a short-lived link to download it.";
  json schema = object_schema(
      {{"name", required_string(R"(The file's name with its extension, e.g. "Resume.pdf", "budget.csv".)")},
       {"text", optional_string("The whole content of a text file (Markdown, CSV, LaTeX, HTML, JSON, code\u2026), as it is.")},
       {"base64", optional_string("The content of any file, base64-encoded: a PDF, picture, Office file, zip\u2026 (up to 256 MB).")},
       {"file", {{"$ref", "#/$defs/AttachedFile"}, {"description", "A file the user attached in this chat (ChatGPT fills this in)."}}},
       {"folder", optional_string(R"(The folder to put it in, e.g. "/mcp-data/resumes": inside a vault you may add to (see)"
                                  "\nget_permissions). Leave it out for a dated folder.")}},
      {"name"});
  // The $ref above is looked up from the schema's root, so the definition has to sit under $defs
  // at the top level with the same name.
  schema["$defs"] = {{"AttachedFile", std::move(attached)}};
  return schema;
}

// Covers every name in kNames. get_permissions takes nothing and still gets an object schema with
// empty properties; null is left for unknown names, which input_schema turns away before calling.
json schema_for(std::string_view name) {
  if (name == "ls") return ls_schema();
  if (name == "stat" || name == "get_original") return path_schema();
  if (name == "cat") return cat_schema();
  if (name == "add_note") return note_schema();
  if (name == "find") return find_schema();
  if (name == "grep") return grep_schema();
  if (name == "recall") return recall_schema();
  if (name == "tally") return tally_schema();
  if (name == "add_file") return file_schema();
  if (name == "get_permissions") return object_schema(json::object());
  return nullptr;
}

// The views point at string literals, so copies of an Entry stay valid for the whole program.
// writes decides the hints in tool.
struct Entry {
  std::string_view title;
  std::string_view description;
  bool writes;
};

// The texts of get_permissions are the fallback at the end, so an unknown name gets them too. tool
// therefore checks has_tool first.
Entry entry_for(std::string_view name) {
  if (name == "ls")
    return {"List folder", "List a folder of the user's drive, like `ls`. Folders end with '/'; files show size and date.", false};
  if (name == "find")
    return {"Find files",
            "Find files or folders by name and/or date, like `find`. Use it to narrow down before grep or cat. With "
            "`like`, finds photos by what's in them.",
            false};
  if (name == "cat")
    return {"Read file", "Read a file's text with line numbers, like `cat`. Long files come in windows: pass offset to read on.",
            false};
  if (name == "recall")
    return {"Recall passages",
            "Recall the messages and passages that best match a question, ranked and dated, with the person's own words "
            "preferred. Scans files kept in the drive; lists live accounts not searched. Use grep, find and cat to check "
            "exact wording or read more.",
            false};
  if (name == "grep")
    return {"Search text",
            R"(Search the text of every file you can see, like ripgrep. Matches plain text by default (set regex for patterns). Returns matching lines grouped by file, or (output "files" or "count") every matching file and exact totals. Can require more words in the same file, filter by headers and dates, sort newest first, and show lines around each match. For a topic, search its wordings together: regex "flight|airfare|boarding pass".)",
            false};
  if (name == "tally")
    return {"Count and group",
            R"(Count, like `sort | uniq -c`: how many emails, chat messages, plays or visits there are, grouped by a header (from, to, labels…), chat sender, date (year, month, day, weekday, hour), folder, or what a pattern captures, with exact totals over every file kept in the drive. Can add up amounts (sum). Use it for "who most", "how many", "when" and "how much" questions instead of counting grep lines.)",
            false};
  if (name == "stat")
    return {"File details",
            "Details of a file or folder: size, dates, type, and for emails and chats their headers (from, to, date, "
            "subject, labels).",
            false};
  if (name == "get_original")
    return {"Get original file",
            "The original file itself, unchanged: where it is on the user's computer and a file:// link they can open. "
            "For a photo, screenshot or other picture (JPEG, PNG, GIF, WebP, BMP, TIFF) the picture itself comes too, so "
            "you can look at it. Use it when the user wants the actual document, or to see a picture.",
            false};
  // The two add tools are the only ones with writes set. Their texts mark off notes from files, so
  // that a real file isn't saved as a note; keep them in step.
  if (name == "add_note")
    return {"Add a note",
            "Save something into the user's Pemrik drive, where any AI app they allow can find it later: a note, a "
            "summary of this conversation, or this conversation written out in full. Use it when the user asks you to "
            "save, keep, remember or transfer something to Pemrik. It's added as a new Markdown file, in a folder you "
            "pick (see get_permissions for where you may add); nothing can be changed or deleted. For a file (a PDF, "
            "Word document, picture, spreadsheet or anything else) use add_file instead, so the real file is kept. "
            "Works only if the user gave this app read & write access.",
            true};
  if (name == "add_file")
    return {"Add a file",
            "Save a file of any type into the user's Pemrik drive, in a folder you pick: PDF, Word, Excel, PowerPoint, "
            "pictures, audio, video, zip, code, anything, whether you made it or the user attached it. Use it whenever "
            "the user asks you to save, keep or transfer a file to Pemrik, and save the real file: never put a "
            "document's text in a note instead. Give its name with the extension, then its content one way: text (a "
            "text file), base64 (any kind of file, e.g. from `base64 -i resume.pdf` in your code sandbox) or file "
            "(attached in the chat). For a big file in a code sandbox you can also give only the name: you get a "
            "one-time link and a curl command to upload it. It's added as a new file; nothing can be changed or "
            "deleted. Works only if the user gave this app read & write access.",
            true};
  return {"My permissions", "Which folders of the user's drive this app is allowed to see.", false};
}

}  // namespace

// The span refers to the constant array, so it never dangles; the order is the written one, unlike
// the sorted list for clients.
std::span<const std::string_view> tool_names() { return kNames; }

// An exact, case-sensitive match: "LS" isn't a tool.
bool has_tool(std::string_view name) { return std::ranges::find(kNames, name) != kNames.end(); }

json input_schema(std::string_view name) {
  // The lock is held from lookup to insertion, so two threads asking at once build a schema only
  // once. The caller gets a copy and needs no lock.
  static std::mutex lock;
  static std::map<std::string, json, std::less<>> cache;
  std::lock_guard guard(lock);
  if (auto found = cache.find(name); found != cache.end()) return found->second;
  // Turned away before the insertion, so unknown names can't fill the cache: it holds at most the
  // 11 schemas.
  if (!has_tool(name)) return nullptr;
  return cache.emplace(std::string(name), schema_for(name)).first->second;
}

ordered_json tool(std::string_view name) {
  if (!has_tool(name)) return nullptr;
  const Entry entry = entry_for(name);
  ordered_json annotations = {{"title", entry.title}, {"readOnlyHint", !entry.writes}};
  // MCP clients take a missing destructiveHint or openWorldHint as true, so the writing tools have
  // to say false.
  if (entry.writes) {
    annotations["destructiveHint"] = false;
    annotations["idempotentHint"] = false;
    annotations["openWorldHint"] = false;
  }
  // The schema is json and the record ordered_json, so it crosses over as text. The record's own
  // fields keep the order written here; the keys inside the schema stay alphabetical.
  ordered_json record = {{"name", name},
                         {"description", entry.description},
                         {"inputSchema", ordered_json::parse(input_schema(name).dump())},
                         {"annotations", std::move(annotations)}};
  // "file" names the argument in file_schema that holds the attachment; renaming one means
  // renaming both.
  if (name == "add_file") record["_meta"] = {{"openai/fileParams", {"file"}}};
  return record;
}

const std::string& tools_list_json() {
  // The lambda runs once, on the first call, and C++ makes other threads wait until it is done.
  // The reference stays valid afterwards.
  static const std::string text = [] {
    // kNames is constant, so a copy is sorted: add_file comes first and tally last, however the
    // array is ordered.
    std::vector<std::string_view> names(kNames.begin(), kNames.end());
    std::ranges::sort(names);
    ordered_json tools = ordered_json::array();
    for (auto name : names) tools.push_back(tool(name));
    return ordered_json{{"tools", std::move(tools)}}.dump();
  }();
  return text;
}

// The given version is sent back as it is, so the caller has to settle on one before.
ordered_json initialize_result(std::string_view protocol_version) {
  return {{"protocolVersion", protocol_version},
          {"capabilities", {{"tools", ordered_json::object()}}},
          {"serverInfo",
           {{"name", "pemrik"},
            {"title", "Pemrik"},
            {"version", "0.1.0"},
            {"description", "The user's private drive: every connected account as one searchable folder tree."}}},
          {"instructions", instructions()}};
}

}  // namespace pemrik_mcp::catalogue
