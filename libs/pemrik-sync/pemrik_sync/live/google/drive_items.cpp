/*
 * Turns the JSON Drive sends for a file into the tree's own values and builds query text, keeping
 * no state between calls. item_of and drive_name read the same object separately: the first gives
 * what is stored, the second the name it is listed under, or none, which leaves it out of a
 * listing.
 */
#include "pemrik_sync/live/google/drive_items.hpp"

#include "pemrik_sync/gdrive/kinds.hpp"

#include "pemrik_core/format.hpp"
#include "pemrik_core/naming.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::google {

namespace {

constexpr std::size_t kNameBytes = 150;

// A field that is missing, null or of another type gives none, so an odd answer doesn't throw
// here.
std::optional<std::string> string_at(const nlohmann::json& file, const char* field) {
  const auto found = file.find(field);
  if (found == file.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A word inside Drive's single quotes.
std::string escaped(std::string_view word) {
  // The word it's becomes it\'s; a bare quote would end the query's string early.
  std::string out;
  for (const char c : word) {
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "\\'";
    else out += c;
  }
  return out;
}

}  // namespace

bool Item::is_folder() const { return mime == gdrive::kFolderType; }

Item item_of(const nlohmann::json& file) {
  Item item;
  if (!file.is_object()) return item;
  item.id = string_at(file, "id").value_or("");
  item.mime = string_at(file, "mimeType").value_or("");
  // Drive writes the size as a JSON string, so a JSON number here would leave it unset.
  if (auto size = string_at(file, "size")) item.size = gdrive::size_number(*size);
  item.modified = string_at(file, "modifiedTime");
  item.link = string_at(file, "webViewLink");
  return item;
}

std::optional<std::string> drive_name(const nlohmann::json& file) {
  if (!file.is_object()) return std::nullopt;
  auto name = string_at(file, "name");
  if (!name) return std::nullopt;
  const std::string mime = string_at(file, "mimeType").value_or("");
  if (mime == gdrive::kFolderType) return pemrik_core::naming::sanitize(*name, kNameBytes);
  const auto kind = gdrive::fetch_kind(mime);
  if (kind.how == gdrive::FetchKind::How::None) return std::nullopt;
  return pemrik_core::naming::sanitize(gdrive::saved_name(*name, kind), kNameBytes);
}

std::string describe(std::string_view mime, std::optional<std::uint64_t> size) {
  // "video/mp4" gives "video" and "application/zip" ends as "archive". Without a slash the whole
  // text is kept, so an empty type stays "file".
  const std::string_view top = mime.substr(0, mime.find('/'));
  std::string_view kind = "file";
  if (top == "video" || top == "audio" || top == "image") kind = top;
  else if (mime.find("zip") != std::string_view::npos || mime.find("compressed") != std::string_view::npos ||
           mime.find("tar") != std::string_view::npos)
    kind = "archive";
  if (!size) return fmt::format("({} \u2014 open it in Drive)", kind);
  return fmt::format("({}, {} \u2014 open it in Drive)", kind, pemrik_core::format::bytes(*size));
}

std::string search_query(const pemrik_core::live::Terms& terms) {
  const std::string_view joint = terms.form == pemrik_core::live::Terms::Form::All ? " and " : " or ";
  std::string conditions;
  for (const auto& word : terms.words) {
    if (!conditions.empty()) conditions += joint;
    // For the words plan and budget with Form::All the result is: trashed = false and (fullText
    // contains 'plan' and fullText contains 'budget').
    conditions += fmt::format("fullText contains '{}'", escaped(word));
  }
  return fmt::format("trashed = false and ({})", conditions);
}

}  // namespace pemrik_sync::live::google
