/*
 * Feeds single Claude messages as JSON to message_text and compares the Markdown that comes back.
 * The text_of helper gives a message an empty artifact record, while the artifact test passes one
 * record from call to call, so that an edit can use what an earlier message created. The clean-up
 * of flat text is checked directly on plain strings.
 */
#include "pemrik_core/ingest/chats/claude_message.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::chats::claude {
namespace {

using nlohmann::json;

std::string text_of(const std::string& message, bool from_user = false) {
  Artifacts artifacts;
  return message_text(json::parse(message), from_user, artifacts);
}

TEST(ClaudeMessages, FlatTextLosesItsPlaceholders) {
  EXPECT_EQ(text_of(R"({"content": [], "text": "Hi"})"), "Hi");
  const std::string block = "```\nThis block is not supported on your current device yet.\n```";
  EXPECT_EQ(clean_flat_text("Look:\n" + block + "\nDone"), "Look:\n\nDone");
  // Two placeholder blocks in a row leave one blank line, the same as a single block does.
  EXPECT_EQ(clean_flat_text("Look:\n" + block + "\n" + block + "\nDone"), "Look:\n\nDone");
  // Runs of blank lines shrink to one outside a code fence but stay as they are inside it, and
  // newlines at the end go.
  EXPECT_EQ(clean_flat_text("a\n\n\n\nb\n```\nx\n\n\n\ny\n```\n\n\n"), "a\n\nb\n```\nx\n\n\n\ny\n```");
  EXPECT_EQ(clean_flat_text("x \u2014 Viewing artifacts created via the Analysis Tool web feature preview isn\u2019t yet "
                            "supported on mobile."),
            "x \u2014");
}

TEST(ClaudeMessages, ToolsAndArtifacts) {
  EXPECT_EQ(text_of(R"j({"content": [{"type": "tool_use", "name": "create_file",
      "input": {"path": "src/app/main.py", "file_text": "print(1)"}}]})j"),
            "**File: main.py**\n\n```python\nprint(1)\n```");
  EXPECT_EQ(text_of(R"({"content": [{"type": "tool_use", "name": "view", "input": {}}, {"type": "thinking", "thinking": "x"}]})"), "");
  EXPECT_EQ(text_of(R"({"content": [{"type": "tool_use", "name": " gmail_search ", "integration_name": " Gmail "}]})"),
            "*Used gmail_search (Gmail)*");

  Artifacts artifacts;
  const auto created = json::parse(R"({"content": [{"type": "tool_use", "name": "artifacts",
      "input": {"id": "a1", "title": "Plan", "type": "text/markdown", "content": "one"}}]})");
  const auto updated = json::parse(R"({"content": [{"type": "tool_use", "name": "artifacts",
      "input": {"id": "a1", "command": "update", "new_str": "two"}}]})");
  EXPECT_EQ(message_text(created, false, artifacts), "**Artifact: Plan**\n\n```markdown\none\n```");
  // The edit names neither title nor type: both come from the record that the first call filled
  // under the id "a1".
  EXPECT_EQ(message_text(updated, false, artifacts), "**Artifact: Plan** (edited)\n\n```markdown\ntwo\n```");
  Artifacts fresh;
  // With an empty record the same edit falls back to "Untitled" and a fence without a language.
  EXPECT_EQ(message_text(updated, false, fresh), "**Artifact: Untitled** (edited)\n\n```\ntwo\n```");
  EXPECT_EQ(text_of(R"({"content": [{"type": "tool_use", "name": "artifacts", "input": {"id": "b", "command": "update"}}]})"), "");
}

TEST(ClaudeMessages, AttachmentsAndSources) {
  // "Notes.txt" repeats the attachment's name apart from case, so it is not listed again, and the
  // doubled "map.png" appears once.
  EXPECT_EQ(text_of(R"({"content": [{"type": "text", "text": "See"}],
      "attachments": [{"file_name": "notes.txt", "extracted_content": "pasted"}],
      "files": [{"file_name": "Notes.txt"}, {"file_name": "map.png"}, {"file_name": "map.png"}]})", true),
            "See\n\n<details>\n<summary>Attached: notes.txt</summary>\n\n> pasted\n\n</details>\n\n[attached: map.png]");
  const std::string cited = R"({"content": [
      {"type": "tool_result", "content": [{"title": "Tide tables", "url": "https://t.example/?utm_source=x"}]},
      {"type": "text", "text": "Tides.", "citations": [{"details": {"url": "https://t.example/"}}, {"title": "B", "url": "https://b.example"}]}]})";
  // The citation has an address but no title. It takes "Tide tables" from the tool result, whose
  // address equals it once utm_source is removed.
  EXPECT_EQ(text_of(cited), "Tides.\n\nSources:\n\n1. [Tide tables](https://t.example/)\n2. [B](https://b.example)");
  // The same content read as a user's message gets no source list.
  EXPECT_EQ(text_of(cited, true), "Tides.");
}

}  // namespace
}  // namespace pemrik_core::ingest::chats::claude
