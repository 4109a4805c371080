/*
 * Checks how each tool's arguments are read from JSON, without a drive or a server. The first two
 * tests go through refusal(), which finds a tool by name, runs its reader and gives back the error
 * text, so a table row is a tool, its arguments and the expected sentence. The last test calls the
 * readers directly to see which values end up in the records. The sentences are compared whole, so
 * a change of wording in a reader breaks a row here.
 */
#include "pemrik_mcp/args.hpp"
#include "pemrik_mcp/tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_mcp {
namespace {

using nlohmann::json;

// The refusal (empty when accepted) of one tool's reader for one arguments value.
std::string refusal(std::string_view tool, std::string_view arguments) {
  // A mistyped tool name in a table gives a text that matches no expected refusal, so the row
  // fails instead of a null pointer being followed.
  const tools::Tool* found = tools::find(tool);
  if (!found) return "no such tool";
  auto read = found->read(json::parse(arguments));
  return read ? std::string() : read.error().message();
}

TEST(ArgumentReader, RefusesInTheJsonReadersWords) {
  struct Case { std::string_view tool, arguments, refusal; };
  // Null counts as absent for some arguments and not for others: ls takes a null path, while stat,
  // which requires one, refuses it, and find refuses a null include_archive. Unknown keys also
  // differ by tool: ls ignores depth, but find_person and the file record of add_file list the
  // fields they know. In the positional form an array may stop early where the rest is optional:
  // recall takes six of its seven elements but not five.
  const Case cases[] = {
      {"ls", R"({})", ""},
      {"ls", R"({"path":null,"depth":3})", ""},
      {"ls", R"({"path":5})", "invalid type: integer `5`, expected a string"},
      {"stat", R"({})", "missing field `path`"},
      {"stat", R"({"path":null})", "invalid type: null, expected a string"},
      {"cat", R"({"path":"/a","offset":"40"})", "invalid type: string \"40\", expected usize"},
      {"cat", R"({"path":"/a","limit":-1})", "invalid value: integer `-1`, expected usize"},
      {"cat", R"({"path":"/a","offset":2.0})", "invalid type: floating point `2.0`, expected usize"},
      {"cat", R"({"path":"/a","offset":null})", ""},
      {"add_note", R"({"text":"x"})", "missing field `title`"},
      {"add_note", R"({"title":"x"})", "missing field `text`"},
      {"find", R"({"include_archive":null})", "invalid type: null, expected a boolean"},
      {"find", R"({"within_km":10,"limit":0})", ""},
      {"find", R"({"within_km":"10"})", "invalid type: string \"10\", expected f64"},
      {"find", R"({"where":{"from":1}})", "invalid type: integer `1`, expected a string"},
      {"find", R"({"where":"ann"})", "invalid type: string \"ann\", expected a map"},
      {"grep", R"({})", "missing field `pattern`"},
      {"grep", R"({"pattern":"x","regex":null,"case_sensitive":null,"limit":"5"})", ""},
      {"grep", R"({"pattern":"x","context":"3"})", "invalid type: string \"3\", expected usize"},
      {"grep", R"({"pattern":"x","all_of":"y"})", "invalid type: string \"y\", expected a sequence"},
      {"grep", R"({"pattern":"x","regex":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"recall", R"({"query":"q","limit":"5"})", "invalid type: string \"5\", expected usize"},
      {"tally", R"({"by":true})", "invalid type: boolean `true`, expected a string"},
      {"add_file", R"({"name":"a.pdf","extra":1,"file":{"download_url":"u","file_id":"f"}})", ""},
      {"add_file", R"({"name":"a.pdf","file":{"download_url":"u","file_id":"f","size":3}})",
       "unknown field `size`, expected one of `download_url`, `file_id`, `mime_type`, `file_name`"},
      {"add_file", R"({"name":"a.pdf","file":{"download_url":"u"}})", "missing field `file_id`"},
      {"add_file", R"({"name":"a.pdf","file":"u"})", "invalid type: string \"u\", expected struct AttachedFile"},
      {"find_person", R"({"query":"x"})",
       "unknown field `query`, expected one of `image`, `path`, `face`, `name`, `like`, `limit`, `include_archive`"},
      // The positional form of the plain JSON interface.
      {"ls", R"(["/personal"])", ""},
      {"ls", R"(["/a","/b"])", "invalid length 2, expected fewer elements in array"},
      {"stat", R"([])", "invalid length 0, expected struct PathArgs with 1 element"},
      {"cat", R"([])", "invalid length 0, expected struct CatArgs with 3 elements"},
      {"cat", R"(["/a",10,5])", ""},
      {"add_note", R"(["t"])", "invalid length 1, expected struct NoteArgs with 3 elements"},
      {"grep", R"([false])", "invalid length 1, expected struct GrepArgs with 14 elements"},
      {"recall", R"(["q",null,null,null,null])", "invalid length 5, expected struct RecallArgs with 7 elements"},
      {"recall", R"(["q",null,null,null,null,null])", ""},
      {"find", R"("x")", "invalid type: string \"x\", expected struct FindArgs"},
      {"add_file", R"({"name":"a","file":["u","f","m","n","o"]})", "invalid length 5, expected fewer elements in array"},
  };
  // The tool and arguments are printed on failure, as all rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.tool, c.arguments), c.refusal) << c.tool << " " << c.arguments;
}

// Short texts are bounded as paths are, with a sentence that names the argument; lists and
// maps hold at most 64 entries; the content of a note or a file is not a short text.
TEST(ArgumentReader, ShortTextsHoldAtMost4096Bytes) {
  // The pair sits on either side of the bound: 4,096 bytes must pass and 4,097 must not.
  const std::string longest(4096, 'a'), over(4097, 'a');
  // Starts from the least the tool accepts, so that the one value under test is the sole possible
  // cause of a refusal. Without the pattern for grep, for example, the answer would be a missing
  // field instead of the length.
  const auto with = [](std::string_view tool, std::string_view key, const json& value) {
    json arguments = tool == "grep" ? json{{"pattern", "x"}} : tool == "add_note" ? json{{"title", "t"}, {"text", "x"}}
                     : tool == "add_file"                    ? json{{"name", "a.txt"}}
                                                             : json::object();
    // Assigning replaces a value already there, so testing grep's pattern or add_note's title
    // overwrites the short one set above.
    arguments[std::string(key)] = value;
    return refusal(tool, arguments.dump());
  };
  struct Case { std::string_view tool, key, refusal; };
  const Case cases[] = {
      {"ls", "path", "path can be at most 4,096 bytes long"},
      {"grep", "glob", "glob can be at most 4,096 bytes long"},
      {"grep", "pattern", "pattern can be at most 4,096 bytes long"},
      {"tally", "sum", "sum can be at most 4,096 bytes long"},
      {"find", "name", "name can be at most 4,096 bytes long"},
      {"recall", "query", "query can be at most 4,096 bytes long"},
      {"add_note", "title", "title can be at most 4,096 bytes long"},
      {"add_file", "folder", "folder can be at most 4,096 bytes long"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with(c.tool, c.key, longest), "") << c.tool << " " << c.key;
    EXPECT_EQ(with(c.tool, c.key, over), c.refusal) << c.tool << " " << c.key;
  }
  // The first word is short, so the refusal shows that later words are measured too.
  EXPECT_EQ(with("grep", "all_of", json::array({"b", over})), "each word of all_of can be at most 4,096 bytes long");
  EXPECT_EQ(with("grep", "all_of", json(std::vector<std::string>(65, "b"))), "all_of can hold at most 64 words");
  // With the line above this fixes the bound: 64 words pass and 65 don't.
  EXPECT_EQ(with("grep", "all_of", json(std::vector<std::string>(64, "b"))), "");
  EXPECT_EQ(with("find", "where", json{{"from", over}}), "each header of where and its value can be at most 4,096 bytes long");
  // Here the long text is the header's name and above it is the value; both give the same
  // sentence.
  EXPECT_EQ(with("find", "where", json{{over, "ann"}}), "each header of where and its value can be at most 4,096 bytes long");
  json headers = json::object();
  // The names must differ, h0 to h64, because a JSON object keeps one entry per key and equal
  // names would never reach 65.
  for (int i = 0; i < 65; ++i) headers["h" + std::to_string(i)] = "v";
  EXPECT_EQ(with("tally", "where", headers), "where can hold at most 64 headers");
  // 1 << 20 is 1,048,576 bytes, 256 times the bound for short texts.
  const std::string large(1 << 20, 'a');
  EXPECT_EQ(refusal("add_note", json{{"title", "t"}, {"text", large}}.dump()), "");
  EXPECT_EQ(with("add_file", "text", large), "");
  EXPECT_EQ(with("add_file", "base64", large), "");
  // The bound also reaches into the nested file record, and the sentence names the inner field
  // rather than "file".
  EXPECT_EQ(refusal("add_file", json{{"name", "a.pdf"}, {"file", {{"download_url", over}, {"file_id", "f"}}}}.dump()),
            "download_url can be at most 4,096 bytes long");
}

TEST(ArgumentReader, FillsTheRecords) {
  // By position the three elements are path, offset and limit, so 10 and 5 can't be swapped
  // without the checks below failing.
  auto cat = pemrik_core::tools::read_cat_args(json::parse(R"(["/a.md",10,5])"), Caller::Mcp);
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->path, "/a.md");
  EXPECT_EQ(cat->offset, 10u);
  EXPECT_EQ(cat->limit, 5u);

  auto grep = pemrik_core::tools::read_grep_args(
      json::parse(R"({"pattern":" ","where":{"From":"a","from":"b"},"all_of":["x","y"],"regex":null,"max_results":5000})"),
      Caller::Mcp);
  ASSERT_TRUE(grep);
  EXPECT_EQ(grep->pattern, " ");
  // Header names that differ just in case stay two entries; the reader neither merges them nor
  // lowers their case.
  EXPECT_EQ(grep->where, (HeaderMap{{"From", "a"}, {"from", "b"}}));
  EXPECT_EQ(grep->all_of, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(grep->regex.has_value());
  // The reader passes 5000 on as given, without lowering it.
  EXPECT_EQ(grep->max_results, 5000u);

  // The file is given by position with two of its four fields, which leaves mime_type unset rather
  // than refused. The null text reads as absent, not as an empty text.
  auto file = read_file_args(json::parse(R"({"name":"a.pdf","text":null,"file":["https://x/y","f1"]})"));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->text.has_value());
  ASSERT_TRUE(file->file.has_value());
  EXPECT_EQ(file->file->download_url, "https://x/y");
  EXPECT_FALSE(file->file->mime_type.has_value());
}

}  // namespace
}  // namespace pemrik_mcp
