#include "pemrik_core/render/find.hpp"

#include "pemrik_core/format.hpp"

namespace pemrik_core::render {
namespace {

// The day of a local RFC 3339 time: its first ten bytes unless that cuts a character.
std::string day_of(const std::optional<std::string>& modified) {
  if (!modified) return {};
  const std::string& text = *modified;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) return text.substr(0, 10);
  return text;
}

}  // namespace

std::string find(const tools::FindResult& result) {
  if (result.entries.empty()) return "Nothing found.";
  std::string out;
  for (const auto& entry : result.entries) {
    out += entry.path.str();
    if (entry.kind == walk::Kind::Folder) {
      out += "/\n";
      continue;
    }
    out += "  (";
    out += format::bytes(entry.size.value_or(0));
    out += ", ";
    out += day_of(entry.modified);
    out += ")\n";
    if (entry.photo && !entry.photo->empty()) {
      out += "    ";
      out += entry.photo->describe();
      out += '\n';
    }
  }
  if (result.more) out += "\u2026 more results not shown; narrow the folder, name or dates.\n";
  return out;
}

}  // namespace pemrik_core::render
