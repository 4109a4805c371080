/*
 * Defines the arguments of the drive tools as constant field tables and turns a call's JSON into
 * the options the tools run on. That takes two steps: the read functions run the JSON through
 * read_record with a table and copy the slots into a plain struct, then functions such as
 * find_call and grep_options parse paths, dates and words and put in the defaults their caller
 * passes. Slots are matched by number, so a table's order, the indices in its fill lambda and the
 * members of its struct have to change together. The second step stops at its first failure and
 * returns that error.
 */
#include "pemrik_core/tools/argument_records.hpp"

#include "pemrik_core/tools/filter.hpp"
#include "pemrik_core/walk/file_filter.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace pemrik_core::tools {
namespace {

using nlohmann::json;

// Field holds views and not copies, so these wordings point at string literals, which last as long
// as the program.
constexpr std::string_view kIncludeArchive = "Also search archived items. Excluded items are never available.";
constexpr std::string_view kWhere =
    R"(Only files whose headers contain this text, ignoring case, e.g. {"from": "<name or address>"}.)";
constexpr std::string_view kAskWhere = R"(Only files whose headers contain this text, e.g. {"from": "<name or address>"}.)";
// The recall table gives this and kAskBefore as its MCP text too and sets no ask_text, so a change
// of wording here changes what both callers read there.
constexpr std::string_view kAskAfter = "YYYY-MM-DD; dated on or after.";
constexpr std::string_view kAskBefore = "YYYY-MM-DD; dated on or before.";
// Has to be the text of a JSON object, because it is parsed when Ask's schema is built and further
// keys are then added to it. The compiler doesn't check it, so a slip shows as an exception at
// that time.
constexpr std::string_view kAskSortEnum = R"({"enum":["newest","oldest"]})";
constexpr std::string_view kPathExample =
    R"(A file or folder path, e.g. "/startup/drive/Legal/Investor_Agreement.pdf".)";

// Designated initializers have to follow the order in which Field declares its members, so text
// comes before ask_text and ask_schema before offer. The empty ask_text gives Ask's model a path
// property with a type and no description.
constexpr Field kLsFields[] = {
    {.name = "path",
     .kind = Kind::OptString,
     .text = R"(Folder to list, e.g. "/" or "/startup/gmail". Defaults to the top of the drive.)",
     .ask_text = ""},
};
// Nothing is required: over MCP both {} and [] read as a call without a path.
constexpr Record kLs{"LsArgs", kLsFields};

// Over MCP the field is required in both forms: {} is refused as a missing field and [] as a wrong
// length, the latter because positional_default is false.
constexpr Field kPathFields[] = {
    {.name = "path", .kind = Kind::String, .text = kPathExample, .ask_text = "", .positional_default = false},
};
constexpr Record kPath{"PathArgs", kPathFields};

// limit is not offered to Ask, so a limit its model sends is passed over and cat_window falls back
// to the number of lines its caller gives.
constexpr Field kCatFields[] = {
    {.name = "path",
     .kind = Kind::String,
     .text = "File to read. For PDFs and Office documents this returns the extracted text.",
     .ask_text = "",
     .positional_default = false},
    {.name = "offset",
     .kind = Kind::OptCount,
     .text = "First line to return, starting at 1.",
     .ask_text = "First line, starting at 1."},
    {.name = "limit", .kind = Kind::OptCount, .text = "Number of lines to return (default 400).", .offer = Offer::Mcp},
};
// Over MCP ["/a", 10] reads as path and offset, with limit absent.
constexpr Record kCat{"CatArgs", kCatFields};

// include_archive stands first, so it is also the first element of MCP's positional form: [true,
// "/a"] sets the flag and the path. No field here turns positional_default off, so [] is accepted
// as well. A new field in the middle would shift the positions that positional callers use,
// besides the slot numbers.
constexpr Field kFindFields[] = {
    {.name = "include_archive", .kind = Kind::Flag, .text = kIncludeArchive, .offer = Offer::Mcp},
    {.name = "path",
     .kind = Kind::OptString,
     .text = "Folder to search under. Defaults to the whole drive.",
     .ask_text = "Folder to search under."},
    {.name = "name",
     .kind = Kind::OptString,
     .text = R"(Glob on the file or folder name, case-insensitive: "*.pdf", "*invoice*", "message.md".)",
     .ask_text = R"~(Glob on the name, e.g. "*invoice*".)~"},
    {.name = "after",
     .kind = Kind::OptString,
     .text = "Only items modified on or after this day (YYYY-MM-DD). Emails and chats carry the date they were sent.",
     .ask_text = "YYYY-MM-DD; modified on or after (a photo: taken on or after, when it says)."},
    {.name = "before",
     .kind = Kind::OptString,
     .text = "Only items modified on or before this day (YYYY-MM-DD).",
     .ask_text = "YYYY-MM-DD; modified on or before (a photo: taken on or before, when it says)."},
    {.name = "kind", .kind = Kind::OptString, .text = R"("file" or "folder".)", .offer = Offer::Mcp},
    {.name = "where", .kind = Kind::OptHeaders, .text = kWhere, .ask_text = kAskWhere},
    {.name = "sort",
     .kind = Kind::OptString,
     .text = R"("newest" or "oldest" first, across every folder (default: by folder and name). "newest")"
             "\nalso gives the latest email of a Gmail account that's read live, by Gmail's own dates.",
     .ask_text = R"~(Order by date, e.g. newest to find the latest. For the latest email, find with name "message.md" and sort newest: it covers Gmail read live too, by Gmail's own dates.)~",
     .ask_schema = kAskSortEnum},
    {.name = "limit", .kind = Kind::OptCount, .text = "Maximum results (default 200; 10 with `like`).", .offer = Offer::Mcp},
    {.name = "like",
     .kind = Kind::OptString,
     .text = R"(Photos that look like this, best first: "a dog on a beach", "whiteboard with a diagram". Works)"
             "\nwhen photo search is on; look at what it finds with get_original. Each photo found shows when\nand "
             "where it was taken and with what, when it says so; after and before go by when it was taken.",
     .ask_text = R"~(What's visible in the photos, best first, e.g. "a dog on a beach" (when photo search is on). Only what's there: it can't follow "no" or "without".)~"},
    {.name = "near",
     .kind = Kind::OptString,
     .text = R"(With like: only photos taken near this place, as "latitude,longitude" in degrees. Photos that)"
             "\ndon't say where they were taken are left out.",
     .ask_text = R"~(With like: only photos taken near this place, as "latitude,longitude" in degrees (work them out from the place's name). Photos that don't say where they were taken are left out.)~"},
    {.name = "within_km", .kind = Kind::OptNumber, .text = "With near: how far from it, in km (default 25)."},
};
// For Ask the slots of include_archive, kind and limit stay null: the flag reads as false, files
// and folders are both found, and find_call's defaults set the limit.
constexpr Record kFind{"FindArgs", kFindFields};

// pattern is the one required field and stands second, so a positional call needs at least two
// elements: [false, "invoice"] is enough, while [false] is refused with "struct GrepArgs with 14
// elements".
constexpr Field kGrepFields[] = {
    {.name = "include_archive", .kind = Kind::Flag, .text = kIncludeArchive, .offer = Offer::Mcp},
    {.name = "pattern",
     .kind = Kind::String,
     .text = "Text to look for. Case-insensitive unless it contains a capital letter. For several wordings\nat once, "
             "set regex and list them: \"flight|airfare|itinerary\".",
     .ask_text = R"~(Text to look for. For several wordings at once, set regex and list them: "flight|airfare|itinerary".)~",
     .positional_default = false},
    {.name = "path",
     .kind = Kind::OptString,
     .text = "Folder or file to search. Defaults to everything you can see.",
     .ask_text = R"~(Folder to search in, e.g. "/startup". Defaults to everything allowed.)~"},
    {.name = "regex",
     .kind = Kind::OptBool,
     .text = R"(Treat the pattern as a regular expression (e.g. "^from: " to match only email sender lines).)",
     .ask_text = R"~(Treat the pattern as a regular expression, e.g. "^from: " to match only sender lines.)~"},
    {.name = "case_sensitive",
     .kind = Kind::OptBool,
     .text = "Force case-sensitive (true) or case-insensitive (false) matching.",
     .offer = Offer::Mcp},
    {.name = "glob",
     .kind = Kind::OptString,
     .text = R"(Only search files whose name matches this glob, e.g. "message.md" for email bodies or "*.pdf".)",
     .ask_text = R"~(Only files whose name matches, e.g. "message.md" or "*.pdf".)~"},
    {.name = "all_of",
     .kind = Kind::OptWords,
     .text = "Words that must also appear somewhere in the same file (every one of them).",
     .ask_text = "Words that must also be somewhere in the same file."},
    {.name = "where", .kind = Kind::OptHeaders, .text = kWhere},
    {.name = "after",
     .kind = Kind::OptString,
     .text = "Only files dated on or after this day (YYYY-MM-DD).",
     .ask_text = kAskAfter},
    {.name = "before",
     .kind = Kind::OptString,
     .text = "Only files dated on or before this day (YYYY-MM-DD).",
     .ask_text = kAskBefore},
    {.name = "output",
     .kind = Kind::OptString,
     .text = R"("lines" (default): the matching lines. "files": each matching file once with its number of matching)"
             "\nlines, and exact totals. \"count\": only the exact totals.",
     .ask_text = "lines (default), files (each matching file once, exact totals) or count (exact totals only).",
     .ask_schema = R"({"enum":["lines","files","count"]})"},
    {.name = "sort",
     .kind = Kind::OptString,
     .text = R"("newest" or "oldest" first (default: by folder and name).)",
     .ask_text = "Order by date instead of by folder.",
     .ask_schema = kAskSortEnum},
    {.name = "context",
     .kind = Kind::OptCount,
     .text = "Lines to show before and after each match (0\u20135), e.g. to see the reply in a chat.",
     .ask_text = "Lines to show before and after each match (0\u20135)."},
    {.name = "max_results",
     .kind = Kind::OptCount,
     .text = R"(Maximum matching lines (default 100), or files listed with output "files".)",
     .offer = Offer::Mcp},
};
// where has no ask_text, so Ask's model reads the MCP wording for it. include_archive,
// case_sensitive and max_results are MCP's alone; an Ask call gets false, no forced case and the
// default number of results for them.
constexpr Record kGrep{"GrepArgs", kGrepFields};

// Only include_archive has a default of its own: MCP's positional form needs the other six.
constexpr Field kRecallFields[] = {
    {.name = "query",
     .kind = Kind::String,
     .text = "A question in plain words; quoted text is a phrase, and | separates alternatives.",
     .ask_text = "A question in plain words; quoted text is a phrase and | separates alternatives.",
     .positional_default = false},
    {.name = "path",
     .kind = Kind::OptString,
     .text = "Folder or file to search. Defaults to everything allowed.",
     .ask_text = "Folder or file to search; defaults to everything allowed.",
     .positional_default = false},
    {.name = "after", .kind = Kind::OptString, .text = kAskAfter, .positional_default = false},
    {.name = "before", .kind = Kind::OptString, .text = kAskBefore, .positional_default = false},
    {.name = "max_tokens",
     .kind = Kind::OptCount,
     .text = "Most tokens of passage headers and text (default 8000).",
     .ask_schema = R"({"minimum":0})",
     .positional_default = false},
    {.name = "limit",
     .kind = Kind::OptCount,
     .text = "Most passages returned (default 100).",
     .ask_schema = R"({"minimum":0})",
     .positional_default = false},
    {.name = "include_archive",
     .kind = Kind::Flag,
     .text = kIncludeArchive,
     .ask_text = "Archived files are available only when the person switches archive on."},
};
// Null may stand in for the elements after the query: ["q", null, null, null, null, null] is read,
// while ["q"] alone is refused for its length. An object needs just the query, because
// positional_default plays no part in reading by name. include_archive is offered to both callers
// here.
constexpr Record kRecall{"RecallArgs", kRecallFields};

// The raw strings with a ~ delimiter are needed where a text holds a closing parenthesis followed
// by a quote, as in "([0-9.,]+)"; a plain R"(...)" would end right there. Inside them a backslash
// stands for itself, so the example patterns are written here just as a caller would type them.
constexpr Field kTallyFields[] = {
    {.name = "include_archive", .kind = Kind::Flag, .text = kIncludeArchive, .offer = Offer::Mcp},
    {.name = "path",
     .kind = Kind::OptString,
     .text = R"(Folder (or one file) to count in, e.g. "/personal/gmail". Defaults to everything you can see.)",
     .ask_text = R"~(Folder (or one file) to count in, e.g. "/personal/gmail".)~"},
    {.name = "by",
     .kind = Kind::OptString,
     .text = R"(What to group by: a header ("from", "to", "cc", "labels", "people", "participants", "author", "tags"…),)"
             "\n\"sender\" (who wrote each chat message), \"year\", \"month\", \"day\", \"weekday\", \"hour\", "
             "\"folder\" (each\nfolder or file directly inside path: each service, account or chat), \"match\" "
             "(what the pattern's\nfirst group captures, e.g. the artist of each play), or \"entry\" (each entry "
             "on its own with its day;\nwith sum, biggest first: the largest payments, the longest runs). Leave "
             "it out for a plain total.",
     .ask_text = R"~(A header ("from", "to", "cc", "labels", "people", "participants", "author", "tags"…), "sender" (who wrote each chat message), "year", "month", "day", "weekday", "hour", "folder" (each folder or file directly inside path), "match" (what the pattern's first group captures) or "entry" (each entry on its own; with sum, biggest first). Leave out for a plain total.)~"},
    {.name = "count",
     .kind = Kind::OptString,
     .text = R"("files" (each email, chat or document once) or "lines" (each entry of a chat or history — a)"
             "\nmessage, a play, a visit — or with a pattern each matching line). Default: files, but lines "
             "for\n\"sender\" and \"match\".",
     .ask_text = R"~(files: each email, chat or document once. lines: each entry of a chat or history (a message, a play, a visit), or with a pattern each matching line. Default files; lines for sender and match.)~",
     .ask_schema = R"~({"enum":["files","lines"]})~"},
    {.name = "pattern",
     .kind = Kind::OptString,
     .text = R"(Only count files (or lines) containing this text. With by "match", a regex whose first group is what)"
             "\n" R"~(to group by, e.g. "\*\* — ([^·(]+)" for the artist of each play.)~",
     .ask_text = R"~(Only count files (or lines) containing this. With by "match", a regex whose first group is what to group by, e.g. "\*\* — ([^·(]+)" for artists.)~"},
    {.name = "regex", .kind = Kind::OptBool, .text = "Treat the pattern as a regular expression."},
    {.name = "glob",
     .kind = Kind::OptString,
     .text = R"(Only files whose name matches this glob, e.g. "message.md" for emails.)",
     .ask_text = R"~(Only files whose name matches, e.g. "message.md" for emails.)~"},
    {.name = "where", .kind = Kind::OptHeaders, .text = kWhere, .ask_text = kAskWhere},
    {.name = "after",
     .kind = Kind::OptString,
     .text = "Only files dated on or after this day (YYYY-MM-DD).",
     .ask_text = kAskAfter},
    {.name = "before",
     .kind = Kind::OptString,
     .text = "Only files dated on or before this day (YYYY-MM-DD).",
     .ask_text = kAskBefore},
    {.name = "sum",
     .kind = Kind::OptString,
     .text = "Add up amounts instead of only counting: a regex whose first group is the number, e.g.\n"
             R"~("Total:? \$([0-9.,]+)". In files mode the last match in each file counts (receipts give the total last); in lines mode, each line's.)~",
     .ask_text = R"~(Add up amounts: a regex whose first group is the number, e.g. "Total:? \$([0-9.,]+)".)~"},
    {.name = "limit",
     .kind = Kind::OptCount,
     .text = "Most groups to show (default 25). Grouped by date, the most recent ones are shown.",
     .ask_text = "Most groups to show (default 25)."},
};
// limit is offered to both callers, unlike in cat and find, so Ask's model can choose the number
// of groups itself.
constexpr Record kTally{"TallyArgs", kTallyFields};

// Not offered to MCP apps (the plain JSON interface takes it by name), so only Ask's wording.
constexpr Field kFindPersonFields[] = {
    {.name = "image",
     .kind = Kind::OptString,
     .ask_text = "A photo as standard base64 (rarely needed).",
     .positional_default = false,
     .content = true},
    {.name = "path", .kind = Kind::OptString, .ask_text = "A photo in the drive.", .positional_default = false},
    {.name = "face",
     .kind = Kind::OptCount,
     .ask_text = "Zero-based face index, when the photo has several people.",
     .ask_schema = R"~({"minimum":0})~",
     .positional_default = false},
    {.name = "name",
     .kind = Kind::OptString,
     .ask_text = R"~(A person the owner has named. The owner themselves is always "me", never their own name.)~",
     .positional_default = false},
    {.name = "like", .kind = Kind::OptString, .ask_text = "What should be in the photos; those come first.", .positional_default = false},
    {.name = "limit",
     .kind = Kind::OptCount,
     .ask_text = "At most this many photos.",
     .ask_schema = R"~({"minimum":1})~",
     .positional_default = false},
    {.name = "include_archive", .kind = Kind::Flag, .offer = Offer::Mcp},
    {.name = "photo",
     .kind = Kind::OptString,
     .ask_text = "The name of a photo the user attached, as in [Attached photo: <name>].",
     .offer = Offer::Ask},
};
// The last value closes the record: over MCP an unlisted name is refused, and so is photo, which
// is offered to Ask alone. In the positional form MCP has seven fields, of which the first six
// must be given, null included. image is marked as content, so the 4096-byte bound on short texts
// doesn't apply to it.
constexpr Record kFindPerson{"FindPersonArgs", kFindPersonFields, true};

// "" is either kind; the text is compared exactly.
Result<std::optional<walk::Kind>> read_kind(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  if (*text == "file") return walk::Kind::File;
  // "dir" and "directory" are taken as other words for a folder, though the refusal below names
  // just the two main words. Nothing is trimmed or lowercased, so "File" and " file" are refused.
  if (*text == "folder" || *text == "dir" || *text == "directory") return walk::Kind::Folder;
  return fail(error::Pattern{fmt::format("kind is \"file\" or \"folder\", not {}", error::quote(*text))});
}

// Returns a view into the given text, so the result must not outlive it. The casts to unsigned
// char are needed because isspace is undefined for negative values, which the bytes of UTF-8
// letters become where char is signed. A text of nothing but spaces comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

// The records are constants with static storage, so the references returned here and below stay
// valid for the whole run.
const Record& ls_arguments() { return kLs; }
const Record& path_arguments() { return kPath; }
const Record& cat_arguments() { return kCat; }
const Record& find_arguments() { return kFind; }
const Record& grep_arguments() { return kGrep; }
const Record& recall_arguments() { return kRecall; }
const Record& tally_arguments() { return kTally; }
const Record& find_person_arguments() { return kFindPerson; }

Result<LsArgs> read_ls_args(const json& value, Caller caller) {
  // A fill lambda runs only once read_record has its slots, and there is one slot for each field
  // of the table, present or not, so indexing needs no bounds check.
  return read_record(value, kLs, caller, [](const Slots& s) { return LsArgs{maybe_text(s[0])}; });
}

Result<PathArgs> read_path_args(const json& value, Caller caller) {
  // An MCP call without a path was refused before this point. Ask's reading refuses nothing, so
  // there a path that is absent or not text arrives as "".
  return read_record(value, kPath, caller, [](const Slots& s) { return PathArgs{text(s[0])}; });
}

Result<CatArgs> read_cat_args(const json& value, Caller caller) {
  // count gives nullopt and not 0 for an absent number, so cat_window can tell a limit of 0 from
  // no limit.
  return read_record(value, kCat, caller, [](const Slots& s) { return CatArgs{text(s[0]), count(s[1]), count(s[2])}; });
}

Result<FindArgs> read_find_args(const json& value, Caller caller) {
  return read_record(value, kFind, caller, [](const Slots& s) {
    // The members are filled by position, and many neighbours come from the same maybe_text, so
    // two swapped indices would still compile. For instance s[3] is after and s[4] is before;
    // check the numbers against kFindFields after any change to it.
    return FindArgs{flag(s[0]),       maybe_text(s[1]), maybe_text(s[2]),  maybe_text(s[3]),
                    maybe_text(s[4]), maybe_text(s[5]), headers(s[6]),     maybe_text(s[7]),
                    count(s[8]),      maybe_text(s[9]), maybe_text(s[10]), number(s[11])};
  });
}

Result<GrepArgs> read_grep_args(const json& value, Caller caller) {
  return read_record(value, kGrep, caller, [](const Slots& s) {
    // regex and case_sensitive go through maybe_flag, which keeps absent apart from false, while
    // include_archive is a plain Flag and false when absent. all_of and where stay nullopt when
    // they are not given.
    return GrepArgs{flag(s[0]),       text(s[1]),       maybe_text(s[2]),  maybe_flag(s[3]),
                    maybe_flag(s[4]), maybe_text(s[5]), words(s[6]),       headers(s[7]),
                    maybe_text(s[8]), maybe_text(s[9]), maybe_text(s[10]), maybe_text(s[11]),
                    count(s[12]),     count(s[13])};
  });
}

Result<RecallArgs> read_recall_args(const json& value, Caller caller) {
  return read_record(value, kRecall, caller, [](const Slots& s) {
    // An Ask call without a usable query gives an empty one here and is not refused at this step.
    return RecallArgs{text(s[0]), maybe_text(s[1]), maybe_text(s[2]), maybe_text(s[3]), count(s[4]), count(s[5]), flag(s[6])};
  });
}

Result<TallyArgs> read_tally_args(const json& value, Caller caller) {
  return read_record(value, kTally, caller, [](const Slots& s) {
    // s[3] is the argument named count, which is a text, while count(s[11]) reads the limit as a
    // number. by and count are still raw words here, so an unknown word passes this step and is
    // left to the parsers in tally_options.
    return TallyArgs{flag(s[0]),       maybe_text(s[1]), maybe_text(s[2]), maybe_text(s[3]),
                     maybe_text(s[4]), maybe_flag(s[5]), maybe_text(s[6]), headers(s[7]),
                     maybe_text(s[8]), maybe_text(s[9]), maybe_text(s[10]), count(s[11])};
  });
}

Result<FindPersonArgs> read_find_person_args(const json& value, Caller caller) {
  return read_record(value, kFindPerson, caller, [](const Slots& s) {
    // s[6] is null for Ask and s[7] for MCP, since each is offered to the other caller alone:
    // include_archive is false in Ask's calls and photo is absent in MCP's.
    return FindPersonArgs{maybe_text(s[0]), maybe_text(s[1]), count(s[2]), maybe_text(s[3]),
                          maybe_text(s[4]), count(s[5]),      flag(s[6]),  maybe_text(s[7])};
  });
}

// Absent, "" and "  " all count as blank, so an argument that a model fills with an empty text
// behaves as if it had been left out.
bool blank(const std::optional<std::string>& text) { return !text || trimmed(*text).empty(); }

// Just an absent path becomes the top folder. A given one, "" included, goes to vpath::parse as it
// stands, and the parser's error is handed back unchanged.
Result<VPath> path_of(const std::optional<std::string>& path) { return vpath::parse(path.value_or("/")); }

// lines is the number of lines used when the call gives no limit. Neither number is held to a
// range here: an offset of 0 or a very large limit is passed on as given.
Result<CatWindow> cat_window(const CatArgs& args, std::uint64_t lines) {
  auto path = vpath::parse(args.path);
  if (!path) return fail(path.error());
  return CatWindow{std::move(*path), args.offset.value_or(1), args.limit.value_or(lines)};
}

// The checks run in the order kind, path, where and dates, then sort, so a call with several bad
// arguments reports the first of these. near comes last because it depends on like.
Result<FindCall> find_call(const FindArgs& args, const FindDefaults& defaults) {
  auto kind = read_kind(args.kind);
  if (!kind) return fail(kind.error());
  auto path = path_of(args.path);
  if (!path) return fail(path.error());
  auto files = filter(args.where, args.after, args.before);
  if (!files) return fail(files.error());
  // An absent word is handed over as "", so parse_sort also decides what no sort means.
  auto sort = walk::parse_sort(args.sort.value_or(""));
  if (!sort) return fail(sort.error());
  FindCall call;
  // Trimmed once here, because whether call.like is empty decides two things below: whether near
  // is read at all and which default limit applies. A like of "  " is therefore an ordinary find.
  call.like = args.like ? std::string(trimmed(*args.like)) : std::string();
  // near counts only together with like. Without like neither near nor within_km is looked at, so
  // even a malformed near raises no error.
  if (!call.like.empty() && !blank(args.near)) {
    auto near = Near::parse(*args.near, args.within_km);
    if (!near) return fail(error::Pattern{near.error()});
    call.near = *near;
  }
  FindOptions& options = call.options;
  options.path = std::move(*path);
  // Moves just the headers out of the filter; after and before are separate members and are still
  // intact when they are read below.
  options.headers = std::move(files->headers);
  options.name = args.name;
  // A limit in the call is taken as it is, 0 included. Without one the default depends on the kind
  // of search: with defaults.limit at 200 and defaults.photos at 10, a call with like "whiteboard"
  // gets 10 and one without like gets 200.
  options.limit = args.limit.value_or(call.like.empty() ? defaults.limit : defaults.photos);
  options.after = files->after;
  options.before = files->before;
  options.include_archive = args.include_archive;
  options.kind = *kind;
  options.sort = *sort;
  return call;
}

// Reports the first failure in the order path, where and dates, output, sort. The pattern is
// copied without being compiled, so a malformed regular expression passes this step.
Result<search::GrepOptions> grep_options(const GrepArgs& args, const GrepDefaults& defaults) {
  auto path = path_of(args.path);
  if (!path) return fail(path.error());
  auto files = filter(args.where, args.after, args.before);
  if (!files) return fail(files.error());
  auto output = search::parse_grep_output(args.output.value_or(""));
  if (!output) return fail(output.error());
  auto sort = walk::parse_sort(args.sort.value_or(""));
  if (!sort) return fail(sort.error());
  search::GrepOptions options;
  options.pattern = args.pattern;
  options.path = std::move(*path);
  options.all_of = args.all_of.value_or(std::vector<std::string>{});
  options.filter = std::move(*files);
  options.glob = args.glob;
  options.context = args.context.value_or(0);
  // Has to be set before max_results, whose default is chosen by the output.
  options.output = *output;
  // A number from the call is clamped: 0 becomes 1 and 5000 becomes 1000. The defaults are not
  // clamped; the Lines output takes defaults.lines and any other output takes defaults.files.
  options.max_results = args.max_results ? std::clamp<std::uint64_t>(*args.max_results, 1, 1000)
                        : options.output == search::GrepOutput::Lines ? defaults.lines
                                                                      : defaults.files;
  // per_file and width have no argument in kGrepFields, so they come from the caller's defaults
  // alone.
  options.per_file = defaults.per_file;
  options.width = defaults.width;
  options.include_archive = args.include_archive;
  options.regex = args.regex.value_or(false);
  // Stays absent when it wasn't given, so the search can tell no choice from a forced false; regex
  // above has no such third state and becomes false.
  options.case_sensitive = args.case_sensitive;
  options.sort = *sort;
  return options;
}

// Recall has no where argument, so filter gets nullopt for the headers and serves to parse the two
// dates.
Result<recall::RecallOptions> recall_options(const RecallArgs& args, const RecallDefaults& defaults) {
  // The dates are read first, so a call with a bad date and a bad path reports the date.
  auto span = filter(std::nullopt, args.after, args.before);
  if (!span) return fail(span.error());
  auto path = path_of(args.path);
  if (!path) return fail(path.error());
  recall::RecallOptions options;
  options.query = args.query;
  options.path = std::move(*path);
  // An explicit 0 is kept, here and for limit; the default replaces an absent value and nothing
  // else.
  options.max_tokens = args.max_tokens.value_or(defaults.max_tokens);
  options.limit = args.limit.value_or(defaults.limit);
  options.after = span->after;
  options.before = span->before;
  options.include_archive = args.include_archive;
  return options;
}

// Checks the path first, then where and the dates, then by and count, and returns the first error.
// The optional words are parsed before the rest is copied, so a refused call leaves no half-built
// options behind.
Result<tally::TallyOptions> tally_options(const TallyArgs& args, const TallyDefaults& defaults) {
  auto path = path_of(args.path);
  if (!path) return fail(path.error());
  auto files = filter(args.where, args.after, args.before);
  if (!files) return fail(files.error());
  tally::TallyOptions options;
  // A blank by leaves options.by unset, which stands for a plain total, and doesn't reach the
  // parser. A word that isn't blank is parsed untrimmed.
  if (!blank(args.by)) {
    auto by = tally::GroupBy::parse(*args.by);
    if (!by) return fail(by.error());
    options.by = *by;
  }
  // For a blank word options.count stays unset, so tally can tell no choice from an explicit
  // "files".
  if (!blank(args.count)) {
    auto unit = tally::parse_unit(*args.count);
    if (!unit) return fail(unit.error());
    options.count = *unit;
  }
  options.path = std::move(*path);
  options.filter = std::move(*files);
  options.glob = args.glob;
  // pattern, like glob and sum, is copied without a blank test, so "" arrives as a text that is
  // present and not as an absent one.
  options.pattern = args.pattern;
  options.sum = args.sum;
  // The default comes from the caller's TallyDefaults and replaces the 25 that TallyOptions starts
  // with.
  options.limit = args.limit.value_or(defaults.limit);
  options.include_archive = args.include_archive;
  // case_sensitive is left unset, as kTallyFields has no such field, so tally gets it as absent
  // from both callers.
  options.regex = args.regex.value_or(false);
  return options;
}

}  // namespace pemrik_core::tools
