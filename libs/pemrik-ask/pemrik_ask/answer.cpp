/*
 * Holds what a running answer shares and turns the text of a provider loop into the reply that is
 * kept. AnswerScope puts one block of values behind a thread-local pointer, which the free
 * functions read, so calls deep inside an answer reach its photos, archive switch and token total
 * without passing them along. scoped_access decides which vaults may be read, and finish checks
 * each source against that access before citing it. An answer the user stops goes through
 * stopped_reply, which cites nothing.
 */
#include "pemrik_ask/answer.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace pemrik_ask {

namespace text = pemrik_core::unicode;
using conversation::Part;
using conversation::Reply;
using pemrik_core::chats::TextPart;

// Photos and the archive switch are set while the scope is built and then only read, so they are
// read without the mutex. The mutex guards usage, which add_usage changes during the answer.
struct AnswerScope::Values {
  mutable std::mutex mutex;
  conversation::Usage usage;
  std::vector<Attachment> attachments;
  bool include_archive = false;
};

namespace {

// Null outside an answer and on each thread that has not built a scope itself.
thread_local std::shared_ptr<AnswerScope::Values> current;

// Without Unicode white space at the end.
std::string_view trim_end(std::string_view value) {
  // Relies on trim giving back a view into the same text: for "  ab  " the pointer distance is 2
  // and the size 2, so the first four characters stay, leading spaces included.
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) return {};
  return value.substr(0, static_cast<std::size_t>(trimmed.data() - value.data()) + trimmed.size());
}

bool ascii_equal_lower(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() && std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
         });
}

std::string_view strip(std::string_view value, char c) {
  while (!value.empty() && value.front() == c) value.remove_prefix(1);
  while (!value.empty() && value.back() == c) value.remove_suffix(1);
  return value;
}

}  // namespace

std::expected<Exchange, std::string> read_exchange(const nlohmann::json& value) {
  if (value.is_array()) {
    if (value.size() != 2 || !value[0].is_string() || !value[1].is_string())
      return std::unexpected(std::string("invalid length or type of an exchange, expected a question and an answer"));
    return Exchange{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  if (!value.is_object()) return std::unexpected(std::string("an exchange is an object or a pair"));
  Exchange out;
  for (const char* key : {"question", "answer"}) {
    auto at = value.find(key);
    if (at == value.end()) return std::unexpected(std::string("missing field `") + key + "`");
    if (!at->is_string()) return std::unexpected(std::string("invalid type of field `") + key + "`, expected a string");
    (std::string_view(key) == "question" ? out.question : out.answer) = at->get<std::string>();
  }
  return out;
}

nlohmann::json to_json(const Answer& answer) {
  nlohmann::json out = {{"text", answer.text},         {"sources", answer.sources},   {"model", answer.model},
                        {"model_name", answer.model_name}, {"provider", answer.provider}, {"steps", answer.steps}};
  if (answer.note) out["note"] = *answer.note;
  return out;
}

// outer_ saves the pointer before the body replaces it, so scopes can nest. Tokens counted in an
// inner scope are not added to the outer one.
AnswerScope::AnswerScope(std::vector<Attachment> attachments, bool include_archive)
    : values_(std::make_shared<Values>()), outer_(current) {
  values_->attachments = std::move(attachments);
  values_->include_archive = include_archive;
  current = values_;
}

// Scopes have to end on the thread that built them and in reverse order, or a pointer to the wrong
// answer is put back.
AnswerScope::~AnswerScope() { current = outer_; }

conversation::Usage AnswerScope::usage() const {
  std::lock_guard lock(values_->mutex);
  return values_->usage;
}

std::vector<Attachment> current_attachments() { return current ? current->attachments : std::vector<Attachment>{}; }
bool current_include_archive() { return current && current->include_archive; }

void add_usage(std::uint64_t input, std::uint64_t output) {
  if (!current) return;
  std::lock_guard lock(current->mutex);
  current->usage.input += input;
  current->usage.output += output;
}

Result<pemrik_core::Access> scoped_access(const pemrik_core::Drive& drive, std::span<const std::string> vaults) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(Error(settings.error()));
  std::vector<std::string> candidates(vaults.begin(), vaults.end());
  if (std::ranges::find(candidates, "persona") == candidates.end()) candidates.emplace_back("persona");
  pemrik_core::access::AppRights rights{"pemrik-ask", "Ask in Pemrik", {}, {}};
  for (const auto& id : candidates) {
    // Ids the settings do not have are passed over without an error, persona among them; only an
    // empty result fails.
    if (std::ranges::none_of(settings->vault, [&](const auto& vault) { return vault.id == id; })) continue;
    auto path = pemrik_core::vpath::join(pemrik_core::VPath(), id);
    if (!path) return std::unexpected(Error(path.error()));
    if (std::ranges::find(rights.allow, *path) == rights.allow.end()) rights.allow.push_back(*path);
  }
  if (rights.allow.empty()) return std::unexpected(Error(error::NoVaults{}));
  return pemrik_core::Access::of_app(std::move(rights));
}

std::pair<std::string, std::vector<std::string>> split_sources(std::string_view whole) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto end = whole.find('\n', start);
    lines.push_back(whole.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::size_t heading = lines.size();
  // The search runs from the bottom, so a "Sources:" line quoted earlier in the answer stays in
  // the body. A heading such as **Sources:** matches once its asterisks are gone.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (ascii_equal_lower(strip(text::trim(lines[i]), '*'), "sources:")) {
      heading = i;
      break;
    }
  }
  if (heading == lines.size()) return {std::string(whole), {}};
  std::string body;
  for (std::size_t i = 0; i < heading; ++i) {
    // The line break before the heading is dropped with it, and so is everything after the
    // heading, listed path or not.
    if (i) body += '\n';
    body += lines[i];
  }
  std::vector<std::string> paths;
  for (std::size_t i = heading + 1; i < lines.size(); ++i) {
    const std::string_view line = text::trim(lines[i]);
    if (!line.starts_with("- ") && !line.starts_with("* ")) continue;
    // "- `/notes/a.md`" gives /notes/a.md; entries that don't start with a slash are ignored.
    const std::string_view path = text::trim(strip(text::trim(line.substr(2)), '`'));
    if (!path.empty() && path.starts_with('/')) paths.emplace_back(path);
  }
  return {std::move(body), std::move(paths)};
}

Result<Reply> finish(const pemrik_core::Drive& drive, const pemrik_core::Access& access, std::vector<Part> parts,
                     std::string_view last, std::span<const std::string> run_list, std::string model_name,
                     std::string model, std::string provider, std::optional<std::string> note) {
  // The text of all steps is joined because a path may be mentioned in an earlier step than the
  // one with the list.
  std::string full;
  for (const auto& part : parts)
    if (const auto* piece = std::get_if<TextPart>(&part)) full += piece->text;
  full += last;
  auto [body, listed] = split_sources(full);

  std::vector<std::string> candidates = std::move(listed);
  for (const auto& found : run_list)
    if (body.find(found) != std::string::npos) candidates.push_back(found);
  std::vector<std::string> sources;
  for (const auto& candidate : candidates) {
    // A path both listed and mentioned is cited once, at its first place.
    if (std::ranges::find(sources, candidate) != sources.end()) continue;
    auto path = pemrik_core::vpath::parse(candidate);
    // An empty entry or the top of the drive occurs in every text and is no file to cite.
    if (!path || path->is_root()) continue;
    if (pemrik_core::tools::stat(drive, access, *path)) sources.push_back(candidate);
  }
  // Tested on the joined text, so a last step that holds only a source list is still accepted when
  // earlier steps had text.
  if (text::trim(body).empty()) return std::unexpected(Error(error::Api{"the reply was empty \u2014 please ask again"}));
  // Only the last text is split and added here; earlier texts are in parts already, and adding the
  // joined text would show them twice.
  const auto own = split_sources(last).first;
  if (const std::string_view kept = trim_end(own); !kept.empty()) parts.push_back(TextPart{std::string(kept)});
  Reply reply;
  reply.parts = std::move(parts);
  reply.sources = std::move(sources);
  reply.model = std::move(model);
  reply.model_name = std::move(model_name);
  reply.note = std::move(note);
  reply.provider = std::move(provider);
  return reply;
}

Reply stopped_reply(std::vector<Part> parts, std::string model, std::string model_name, std::string provider) {
  Reply reply;
  reply.parts = std::move(parts);
  reply.model = std::move(model);
  reply.model_name = std::move(model_name);
  reply.note = "Stopped.";
  reply.provider = std::move(provider);
  reply.stopped = true;
  return reply;
}

}  // namespace pemrik_ask
