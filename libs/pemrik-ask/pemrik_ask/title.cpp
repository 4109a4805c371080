/*
 * Asks the asker's provider for a short chat title and turns the reply into one usable line, or
 * falls back to the question's opening words. Asker::title builds the fallback first, sends one
 * user message made by prompt, and passes what comes back through clean_title. A failed request, a
 * reply with nothing usable in it and a provider that isn't asked end the same way, so the caller
 * gets a non-empty title and no error.
 */
#include "pemrik_ask/title.hpp"

#include "pemrik_ask/anthropic.hpp"
#include "pemrik_ask/asker.hpp"
#include "pemrik_ask/chatgpt.hpp"
#include "pemrik_ask/compatible.hpp"
#include "pemrik_ask/service_json.hpp"
#include "pemrik_ask/wire.hpp"

#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_ask {
namespace {

using json = nlohmann::json;
namespace text = pemrik_core::unicode;

// Characters taken of the question and of the answer, so a long exchange still makes a small
// request.
constexpr std::size_t kShortened = 1000;
// Applies to a model's title; the fallback is limited by its word count instead.
constexpr std::size_t kLongestTitle = 60;
constexpr std::size_t kFallbackWords = 6;
constexpr std::string_view kPrompt =
    "Write a title of 2 to 6 words for this conversation, in its language. Reply with the title only, no quotes.";

// Only the two ends of the line are tested with this, so the apostrophe in "Ben's trip" stays.
bool title_mark(char32_t c) {
  return c == U'"' || c == U'#' || c == U'\'' || c == U'*' || c == U'\u201C' || c == U'\u201D';
}

std::string utf8(std::u32string_view points) {
  std::string out;
  for (const char32_t c : points) text::append_utf8(out, c);
  return out;
}

std::string prompt(std::string_view question, std::string_view answer) {
  return std::string(kPrompt) + "\n\nQuestion: " + service_json::first_characters(question, kShortened) +
         "\n\nAnswer: " + service_json::first_characters(answer, kShortened);
}

}  // namespace

std::optional<std::string> clean_title(std::string_view reply) {
  std::string_view line;
  bool found = false;
  // A last line without a line feed sets start one past the end, which closes the loop.
  for (std::size_t start = 0; start <= reply.size() && !found;) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view candidate = reply.substr(start, end - start);
    if (candidate.ends_with('\r')) candidate.remove_suffix(1);
    start = end + 1;
    if (const auto trimmed = text::trim(candidate); !trimmed.empty()) {
      line = trimmed;
      found = true;
    }
  }
  if (!found) return std::nullopt;

  // Code points, because a curly quote is three bytes in UTF-8 and has to be compared and dropped
  // whole.
  std::u32string points = text::code_points(line);
  std::size_t from = 0;
  std::size_t to = points.size();
  while (from < to && title_mark(points[from])) ++from;
  while (to > from && title_mark(points[to - 1])) --to;
  std::string title(text::trim(utf8(std::u32string_view(points).substr(from, to - from))));
  // Tested once the outer marks are gone: "**Title: Rome trip.**" becomes "Title: Rome trip.",
  // then "Rome trip.", then "Rome trip".
  if (std::string_view(title).starts_with("Title:")) title = std::string(text::trim(std::string_view(title).substr(6)));
  while (title.ends_with('.')) title.pop_back();
  title = service_json::first_characters(title, kLongestTitle);
  // A line such as "***" or "Title:" was not blank but leaves nothing.
  if (title.empty()) return std::nullopt;
  return title;
}

std::string fallback_title(std::string_view question) {
  const auto words = text::split_white_space(question);
  if (words.empty()) return "New chat";
  std::string title;
  for (std::size_t i = 0; i < words.size() && i < kFallbackWords; ++i) {
    if (i) title += ' ';
    title += words[i];
  }
  return title;
}

std::string Asker::title(std::string_view question, std::string_view answer, std::string_view model) const {
  std::string fallback = fallback_title(question);
  const std::string asked = prompt(question, answer);
  std::optional<std::string> replied;
  switch (kind) {
    case catalog::Provider::Anthropic: {
      // The model argument is not used for this provider; its titles have a fixed model.
      const json body = {{"model", wire::kTitleModel},
                         {"thinking", {{"type", "disabled"}}},
                         {"output_config", {{"effort", wire::kTitleEffort}}},
                         {"max_tokens", wire::kTitleMaxTokens},
                         {"messages", json::array({{{"role", "user"}, {"content", asked}}})}};
      const std::atomic<bool> never{false};
      if (auto sent = anthropic::send(*this, body, never, [](std::string_view) {})) {
        std::string joined;
        // Blocks without a text string are passed over. If none has one, the empty string makes
        // clean_title return nothing and the fallback is used.
        if (const json* content = service_json::member(sent->message, "content"); content && content->is_array())
          for (const auto& block : *content)
            if (const json* piece = service_json::member(block, "text"); piece && piece->is_string())
              joined += piece->get_ref<const std::string&>();
        replied = std::move(joined);
      }
      break;
    }
    case catalog::Provider::ChatGpt:
      if (auto text = chatgpt::short_answer(*this, model, json::array({{{"role", "user"}, {"content", asked}}})))
        replied = std::move(*text);
      break;
    case catalog::Provider::Compatible:
      if (auto text = compatible::short_answer(*this, model, json::array({{{"role", "user"}, {"content", asked}}})))
        replied = std::move(*text);
      break;
    // Sends no request, so replied stays empty.
    case catalog::Provider::ClaudeCode: break;
  }
  if (replied)
    if (auto title = clean_title(*replied)) return std::move(*title);
  return fallback;
}

}  // namespace pemrik_ask
