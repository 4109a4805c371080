#include "pemrik_sync/answer.hpp"

#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/json_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::answer {
namespace {

namespace json_stream = pemrik_core::filing::json_stream;

// The fast parser indexes every bracket of a text before it looks at the nesting, at several
// bytes each; past this size the nesting is counted first, so only a text within the bound
// is indexed. Answers of the usual size are read in one pass.
constexpr std::size_t kIndexedUnchecked = std::size_t{4} << 20;

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text) {
  // A byte-order mark before the value is what some servers send; the JSON library skipped it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() > kIndexedUnchecked &&
      !pemrik_core::json_text::nests_within(text, static_cast<int>(json_stream::kMaxDepth)))
    return std::nullopt;
  auto value = json_stream::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Error unreadable(std::string_view service) {
  return error::Service{fmt::format("{} sent an answer Pemrik couldn't read", service)};
}

Result<nlohmann::json> read(std::string_view text, std::string_view service) {
  auto value = parse(text);
  if (!value) return fail(unreadable(service));
  return std::move(*value);
}

}  // namespace pemrik_sync::answer
