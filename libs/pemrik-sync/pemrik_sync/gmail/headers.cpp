#include "pemrik_sync/gmail/headers.hpp"

#include "pemrik_sync/base64url.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace pemrik_sync::gmail {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kSystemLabels = {{
    {"INBOX", "Inbox"},
    {"SENT", "Sent"},
    {"IMPORTANT", "Important"},
    {"STARRED", "Starred"},
    {"DRAFT", "Draft"},
    {"CHAT", "Chat"},
    {"SPAM", "Spam"},
    {"TRASH", "Trash"},
    {"CATEGORY_PERSONAL", "Personal"},
    {"CATEGORY_SOCIAL", "Social"},
    {"CATEGORY_PROMOTIONS", "Promotions"},
    {"CATEGORY_UPDATES", "Updates"},
    {"CATEGORY_FORUMS", "Forums"},
    {"UNREAD", "UNREAD"},
}};

bool in_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Why the URL-safe text did not decode, in the decoder's words.
std::string refusal(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!in_alphabet(c)) return fmt::format("Invalid symbol {}, offset {}.", c, i);
  }
  if (text.size() % 4 == 1) return "Invalid input length.";
  const auto last = static_cast<unsigned char>(text.back());
  return fmt::format("Invalid last symbol {}, offset {}.", last, text.size() - 1);
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) c = ' ';
  }
  return out;
}

}  // namespace

std::optional<std::string_view> friendly_label(std::string_view id) {
  for (const auto& [label, name] : kSystemLabels) {
    if (label == id) return name;
  }
  return std::nullopt;
}

LabelNames label_names(const std::vector<Label>& labels) {
  LabelNames out;
  for (const auto& label : labels) {
    const auto friendly = friendly_label(label.id);
    out[label.id] = friendly ? std::string(*friendly) : label.name;
  }
  return out;
}

Result<std::string> with_gmail_headers(const RawMessage& message, const LabelNames& names) {
  std::string text = message.raw;
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (auto& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  auto bytes = base64url::decode(text);
  if (!bytes) return fail(error::Api{fmt::format("email {} couldn't be read: {}", message.id, refusal(text))});
  std::string labels;
  for (const auto& id : message.labelIds) {
    const auto named = names.find(id);
    const std::string& name = named == names.end() ? id : named->second;
    if (name.starts_with("CATEGORY_") || name == "UNREAD") continue;
    if (!labels.empty()) labels += ',';
    labels += one_line(name);
  }
  std::string out = fmt::format("X-Gmail-Labels: {}\r\nX-GM-THRID: {}\r\n", labels, one_line(message.threadId));
  out += *bytes;
  return out;
}

}  // namespace pemrik_sync::gmail
