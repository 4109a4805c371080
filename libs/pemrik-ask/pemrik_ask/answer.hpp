// The records of one answer (its options, the earlier exchanges of a one-shot question, the
// attached photos, the one-shot `Answer`), the values every part of a running answer can read
// (its token total, its photos, the archive switch), the ask client's access, and the steps
// every provider loop ends an answer with: the cited sources and the final or stopped reply.
#pragma once

#include "pemrik_ask/actions.hpp"
#include "pemrik_ask/conversation.hpp"
#include "pemrik_ask/error.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_ask {

// One earlier question and answer of the one-shot ask command.
struct Exchange {
  std::string question;
  std::string answer;
  bool operator==(const Exchange&) const = default;
};
// From {"question", "answer"} (other keys ignored) or a two-element array; a missing key
// fails with "missing field `question`".
std::expected<Exchange, std::string> read_exchange(const nlohmann::json& value);

// One photo attached to a question.
struct Attachment {
  std::string name;
  std::string bytes;
  bool operator==(const Attachment&) const = default;
};

struct AskOptions {
  std::string model;
  std::vector<std::string> vaults;
  std::vector<Exchange> history;
  std::vector<Attachment> attachments;
  std::string model_name;
  std::uint32_t max_steps = 12;
  // Present in chat answers: the change actions are offered and each waits for the user.
  std::optional<actions::Approvals> allow_changes;
  bool include_archive = false;
};

// The one-shot answer, as the front end receives it.
struct Answer {
  std::string text;
  std::vector<std::string> sources;
  std::string model;
  std::string model_name;
  std::string provider;
  std::vector<std::string> steps;
  std::optional<std::string> note;
  bool operator==(const Answer&) const = default;
};
// Sorted keys; "note" left out when absent.
nlohmann::json to_json(const Answer& answer);

// The values of one running answer, installed on the answer's thread for as long as the scope
// lives; code outside any answer sees none. A blocking job started by the answer receives
// copies of what it needs instead.
class AnswerScope {
public:
  AnswerScope(std::vector<Attachment> attachments, bool include_archive);
  ~AnswerScope();
  AnswerScope(const AnswerScope&) = delete;
  AnswerScope& operator=(const AnswerScope&) = delete;
  // The token total so far.
  conversation::Usage usage() const;

  struct Values;

private:
  std::shared_ptr<Values> values_;
  std::shared_ptr<Values> outer_;
};

// The running answer's photos (empty outside an answer) and archive switch (false outside).
std::vector<Attachment> current_attachments();
bool current_include_archive();
// Adds to the running answer's token total; outside an answer it does nothing.
void add_usage(std::uint64_t input, std::uint64_t output);

// The built-in ask client's read access: "pemrik-ask", shown as "Ask in Pemrik", over the
// chosen vaults that the settings have, and the persona vault whenever they have it.
Result<pemrik_core::Access> scoped_access(const pemrik_core::Drive& drive, std::span<const std::string> vaults);

// The text without its closing "Sources:" list, and the paths listed there.
std::pair<std::string, std::vector<std::string>> split_sources(std::string_view text);

// The final reply of an answer: the last text added as a part without its sources list, and
// the sources: the listed paths, then the tool-found paths the text mentions, each kept only
// when the access can still see it.
Result<conversation::Reply> finish(const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                                   std::vector<conversation::Part> parts, std::string_view text,
                                   std::span<const std::string> run_list, std::string model_name, std::string model,
                                   std::string provider, std::optional<std::string> note);
// The reply kept when the user stops an answer.
conversation::Reply stopped_reply(std::vector<conversation::Part> parts, std::string model, std::string model_name,
                                  std::string provider);

}  // namespace pemrik_ask
