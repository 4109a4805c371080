#include "pemrik_ask/tool_definitions.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_ask {
namespace {

using schema::Definition;
using schema::Property;

constexpr Property kFindPersonProperties[] = {
    {"face", "integer", R"~(Zero-based face index, when the photo has several people.)~", R"~({"minimum":0})~"},
    {"image", "string", R"~(A photo as standard base64 (rarely needed).)~", {}},
    {"like", "string", R"~(What should be in the photos; those come first.)~", {}},
    {"limit", "integer", R"~(At most this many photos.)~", R"~({"minimum":1})~"},
    {"name", "string", R"~(A person the owner has named. The owner themselves is always "me", never their own name.)~", {}},
    {"path", "string", R"~(A photo in the drive.)~", {}},
    {"photo", "string", R"~(The name of a photo the user attached, as in [Attached photo: <name>].)~", {}},
};
constexpr Property kRecallProperties[] = {
    {"after", "string", R"~(YYYY-MM-DD; dated on or after.)~", {}},
    {"before", "string", R"~(YYYY-MM-DD; dated on or before.)~", {}},
    {"include_archive", "boolean", R"~(Archived files are available only when the person switches archive on.)~", {}},
    {"limit", "integer", R"~(Most passages returned (default 100).)~", R"~({"minimum":0})~"},
    {"max_tokens", "integer", R"~(Most tokens of passage headers and text (default 8000).)~", R"~({"minimum":0})~"},
    {"path", "string", R"~(Folder or file to search; defaults to everything allowed.)~", {}},
    {"query", "string", R"~(A question in plain words; quoted text is a phrase and | separates alternatives.)~", {}},
};
constexpr std::string_view kRecallRequired[] = {"query"};
constexpr Property kGrepProperties[] = {
    {"after", "string", R"~(YYYY-MM-DD; dated on or after.)~", {}},
    {"all_of", "array", R"~(Words that must also be somewhere in the same file.)~", R"~({"items":{"type":"string"}})~"},
    {"before", "string", R"~(YYYY-MM-DD; dated on or before.)~", {}},
    {"context", "integer", R"~(Lines to show before and after each match (0–5).)~", {}},
    {"glob", "string", R"~(Only files whose name matches, e.g. "message.md" or "*.pdf".)~", {}},
    {"output", "string", R"~(lines (default), files (each matching file once, exact totals) or count (exact totals only).)~", R"~({"enum":["lines","files","count"]})~"},
    {"path", "string", R"~(Folder to search in, e.g. "/startup". Defaults to everything allowed.)~", {}},
    {"pattern", "string", R"~(Text to look for. For several wordings at once, set regex and list them: "flight|airfare|itinerary".)~", {}},
    {"regex", "boolean", R"~(Treat the pattern as a regular expression, e.g. "^from: " to match only sender lines.)~", {}},
    {"sort", "string", R"~(Order by date instead of by folder.)~", R"~({"enum":["newest","oldest"]})~"},
    {"where", "object", R"~(Only files whose headers contain this text, ignoring case, e.g. {"from": "<name or address>"}.)~", R"~({"additionalProperties":{"type":"string"}})~"},
};
constexpr std::string_view kGrepRequired[] = {"pattern"};
constexpr Property kTallyProperties[] = {
    {"after", "string", R"~(YYYY-MM-DD; dated on or after.)~", {}},
    {"before", "string", R"~(YYYY-MM-DD; dated on or before.)~", {}},
    {"by", "string", R"~(A header ("from", "to", "cc", "labels", "people", "participants", "author", "tags"…), "sender" (who wrote each chat message), "year", "month", "day", "weekday", "hour", "folder" (each folder or file directly inside path), "match" (what the pattern's first group captures) or "entry" (each entry on its own; with sum, biggest first). Leave out for a plain total.)~", {}},
    {"count", "string", R"~(files: each email, chat or document once. lines: each entry of a chat or history (a message, a play, a visit), or with a pattern each matching line. Default files; lines for sender and match.)~", R"~({"enum":["files","lines"]})~"},
    {"glob", "string", R"~(Only files whose name matches, e.g. "message.md" for emails.)~", {}},
    {"limit", "integer", R"~(Most groups to show (default 25).)~", {}},
    {"path", "string", R"~(Folder (or one file) to count in, e.g. "/personal/gmail".)~", {}},
    {"pattern", "string", R"~(Only count files (or lines) containing this. With by "match", a regex whose first group is what to group by, e.g. "\*\* — ([^·(]+)" for artists.)~", {}},
    {"regex", "boolean", R"~(Treat the pattern as a regular expression.)~", {}},
    {"sum", "string", R"~(Add up amounts: a regex whose first group is the number, e.g. "Total:? \$([0-9.,]+)".)~", {}},
    {"where", "object", R"~(Only files whose headers contain this text, e.g. {"from": "<name or address>"}.)~", R"~({"additionalProperties":{"type":"string"}})~"},
};
constexpr Property kFindProperties[] = {
    {"after", "string", R"~(YYYY-MM-DD; modified on or after (a photo: taken on or after, when it says).)~", {}},
    {"before", "string", R"~(YYYY-MM-DD; modified on or before (a photo: taken on or before, when it says).)~", {}},
    {"like", "string", R"~(What's visible in the photos, best first, e.g. "a dog on a beach" (when photo search is on). Only what's there: it can't follow "no" or "without".)~", {}},
    {"name", "string", R"~(Glob on the name, e.g. "*invoice*".)~", {}},
    {"near", "string", R"~(With like: only photos taken near this place, as "latitude,longitude" in degrees (work them out from the place's name). Photos that don't say where they were taken are left out.)~", {}},
    {"path", "string", R"~(Folder to search under.)~", {}},
    {"sort", "string", R"~(Order by date, e.g. newest to find the latest. For the latest email, find with name "message.md" and sort newest: it covers Gmail read live too, by Gmail's own dates.)~", R"~({"enum":["newest","oldest"]})~"},
    {"where", "object", R"~(Only files whose headers contain this text, e.g. {"from": "<name or address>"}.)~", R"~({"additionalProperties":{"type":"string"}})~"},
    {"within_km", "number", R"~(With near: how far from it, in km (default 25).)~", {}},
};
constexpr Property kCatProperties[] = {
    {"offset", "integer", R"~(First line, starting at 1.)~", {}},
    {"path", "string", {}, {}},
};
constexpr std::string_view kCatRequired[] = {"path"};
constexpr Property kLsProperties[] = {
    {"path", "string", {}, {}},
};
constexpr Property kStatProperties[] = {
    {"path", "string", {}, {}},
};
constexpr std::string_view kStatRequired[] = {"path"};

constexpr Definition kDefinitions[] = {
    {"find_person",
     R"~(Find photos of one person by their face: from a photo the user attached, a photo in the drive, or a name they saved. Give exactly one of photo, path or name. Put what should be in the photos in like ("in a convocation gown") and the number asked for in limit. Borderline results need the user's confirmation.)~",
     kFindPersonProperties, {}, true},
    {"recall",
     R"~(Recall the messages and passages that best match a question, ranked and dated, with the person's own words preferred. Lists live accounts not searched. Use grep, find and cat to check wording or read more.)~",
     kRecallProperties, kRecallRequired, false},
    {"grep",
     R"~(Search the text of every file in the allowed vaults, like ripgrep. Plain text, case-insensitive unless the pattern has a capital letter. Returns matching lines grouped by file, or (output "files" or "count") every matching file and exact totals.)~",
     kGrepProperties, kGrepRequired, false},
    {"tally",
     R"~(Count, like sort | uniq -c: how many emails, chat messages, plays or visits there are, grouped and with exact totals over every file. Use it for who-most, how-many, when and how-much questions.)~",
     kTallyProperties, {}, false},
    {"find",
     R"~(Find files or folders by name (glob), date and headers. With like, finds photos by what's in them, and each photo found shows what it says about itself: when and where it was taken (latitude, longitude), the camera or phone and lens, size, app and caption, when it says so.)~",
     kFindProperties, {}, false},
    {"cat",
     R"~(Read a file's text with line numbers. PDFs and Office documents return their extracted text. Long files come in windows; pass offset to read on.)~",
     kCatProperties, kCatRequired, false},
    {"ls",
     R"~(List a folder.)~",
     kLsProperties, {}, false},
    {"stat",
     R"~(Details of a file or folder, including email and chat headers.)~",
     kStatProperties, kStatRequired, false},
};

}  // namespace

namespace schema {

nlohmann::json to_json(const Definition& definition) {
  nlohmann::json properties = nlohmann::json::object();
  for (const auto& property : definition.properties) {
    nlohmann::json schema = property.extra.empty() ? nlohmann::json::object() : nlohmann::json::parse(property.extra);
    schema["type"] = property.type;
    if (!property.description.empty()) schema["description"] = property.description;
    properties[std::string(property.name)] = std::move(schema);
  }
  nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!definition.required.empty()) {
    nlohmann::json required = nlohmann::json::array();
    for (const auto name : definition.required) required.push_back(name);
    schema["required"] = std::move(required);
  }
  if (definition.closed) schema["additionalProperties"] = false;
  return {{"name", definition.name}, {"description", definition.description}, {"input_schema", std::move(schema)}};
}

}  // namespace schema

nlohmann::json read_tools() {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& definition : kDefinitions) out.push_back(schema::to_json(definition));
  return out;
}

nlohmann::json tool_definitions(bool changes) {
  nlohmann::json out = read_tools();
  if (changes)
    for (auto& definition : actions::definitions()) out.push_back(std::move(definition));
  return out;
}

}  // namespace pemrik_ask
