/*
 * Picks from an item's MIME type whether it is exported, downloaded or skipped, then builds the
 * saved name and the size from Drive's own texts. The views in a FetchKind point at string
 * literals in a constant table, so a kind can be copied and kept without an owner. Nothing here
 * keeps state between calls.
 */
#include "pemrik_sync/gdrive/kinds.hpp"

#include "pemrik_sync/google/google.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

namespace pemrik_sync::gdrive {

namespace {

using How = FetchKind::How;

struct Export {
  std::string_view type, as, extension;
};
constexpr Export kExports[] = {
    {"application/vnd.google-apps.document",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
    {"application/vnd.google-apps.spreadsheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     ".xlsx"},
    {"application/vnd.google-apps.presentation",
     "application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
    {"application/vnd.google-apps.drawing", "application/pdf", ".pdf"},
};

}  // namespace

FetchKind fetch_kind(std::string_view mime_type) {
  for (const auto& e : kExports) {
    if (mime_type == e.type) return FetchKind{How::Export, e.as, e.extension};
  }
  // Tested after the table, so the four exported types have already returned; folders share this
  // prefix and come out as not fetched.
  if (mime_type.starts_with("application/vnd.google-apps.")) return FetchKind{};
  return FetchKind{How::Download, {}, {}};
}

std::string saved_name(std::string_view name, const FetchKind& kind) {
  // A drawing named "Plan" becomes "Plan.pdf", while "Plan.PDF" stays as it is.
  if (kind.how == How::Export && !pemrik_core::unicode::lower(name).ends_with(kind.extension))
    return fmt::format("{}{}", name, kind.extension);
  return std::string(name);
}

std::optional<std::uint64_t> size_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before the multiplication, which could wrap: at 1844674407370955161 a next digit 5
    // still fits and gives UINT64_MAX, a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string api_base(const google::Google& client) { return client.endpoints.drive_api + "/drive/v3"; }

}  // namespace pemrik_sync::gdrive
