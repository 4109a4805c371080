// Gemini Apps activity from Google Takeout's My Activity (JSON or HTML) brought into the
// drive as one document per day of prompts and answers, with the files the user attached.
// Every entry ever filed is kept in month state files, so a newer export merges with what
// earlier imports brought instead of replacing it. The import dispatch runs `import` for
// the connector "gemini"; the Takeout importer runs it on the same archive.
#pragma once

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/gemini_answer.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::chats::gemini {

// One activity item: a prompt with its answer.
struct Prompt {
  std::string text;    // the prompt without its action word
  std::string title;
  std::string answer;  // Markdown
  std::vector<std::string> files;
  std::string folder;  // the activity file's folder in the archive
  std::chrono::sys_seconds time{};
  std::string date_text;  // HTML only: the date line as the export wrote it
};

// One filed entry as a month state file keeps it.
struct Saved {
  std::int64_t at = 0;
  std::string text;
  bool operator==(const Saved&) const = default;
};
using Month = std::map<std::string, Saved>;

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// Whether some folder of a lower-cased entry name mentions Gemini or Bard.
bool in_gemini_folder(std::string_view lowered);
// Whether the file's own folder is one of Gemini's activity folders (not the one named
// exactly "Gemini").
bool is_activity_folder(std::string_view name);
// "{unix seconds}|{16 hex digits of the one-line prompt's FNV-1a}"
std::string id_of(std::chrono::sys_seconds time, std::string_view prompt);
// The prompt of an item's title without its action word ("Prompted", "Gefragt", ...);
// absent when the title has none and `keep_plain` is off.
std::optional<std::string> prompt_of(std::string_view title, bool keep_plain);
// One item of a JSON activity file, or absent when it lacks a part it needs.
std::optional<Prompt> prompt_from_json(const nlohmann::json& item, std::string_view folder);

// The prompts of an HTML activity file and how many Gemini cells could not be read.
struct HtmlPrompts {
  std::vector<Prompt> prompts;
  std::uint64_t unreadable = 0;
};
HtmlPrompts prompts_from_html(std::string_view html, std::string_view folder);

// A month state file's text read back, or why it is not one.
std::expected<Month, std::string> parse_month(std::string_view text);
// The stored text of a month.
std::string month_text(const Month& month);

}  // namespace pemrik_core::ingest::chats::gemini
