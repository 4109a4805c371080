/*
 * Keeps one web address in a JSON file under the drive's root and builds another from request
 * headers. What web_address reads back is checked afresh on every call, so a damaged or
 * hand-edited file yields nothing instead of an error. base_url touches no file: it works from
 * header values alone and leaves the character check to visible_ascii.
 */
#include "pemrik_mcp/files/web_address.hpp"

#include "pemrik_core/files.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pemrik_mcp::files {

bool visible_ascii(std::string_view value) {
  // Read as unsigned char so that bytes from 0x80 up compare above 126, not as negative numbers.
  // An empty value passes.
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

void set_web_address(const std::filesystem::path& root, const std::optional<std::string>& address) {
  const auto file = root / ".pemrik" / "web.json";
  if (!address) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return;
  }
  const std::string text = nlohmann::json{{"url", *address}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Saved whole, like every record of the drive; a drive that is gone keeps no address and
  // gets no folder made for it.
  std::error_code ignored;
  if (!std::filesystem::is_directory(file.parent_path(), ignored)) return;
  (void)pemrik_core::files::write_atomic(file, text, pemrik_core::files::Privacy::Private);
}

std::optional<std::string> web_address(const std::filesystem::path& root) {
  std::ifstream file(root / ".pemrik" / "web.json", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  // With exceptions off, bad JSON gives a discarded value, which is no object, so an empty or
  // cut-off file ends at the next check.
  const auto value = nlohmann::json::parse(text.str(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto url = value.find("url");
  if (url == value.end() || !url->is_string()) return std::nullopt;
  const auto& address = url->get_ref<const std::string&>();
  if (address.size() < 8 || !address.starts_with("https://")) return std::nullopt;
  return address;
}

std::optional<std::string> base_url(std::optional<std::string_view> host, std::optional<std::string_view> forwarded_proto) {
  if (!host || !visible_ascii(*host)) return std::nullopt;
  std::string_view name = *host;
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty() || name.find_first_of(" /@") != std::string_view::npos) return std::nullopt;
  std::string_view proto = "http";
  if (forwarded_proto && visible_ascii(*forwarded_proto) && (*forwarded_proto == "https" || *forwarded_proto == "http"))
    proto = *forwarded_proto;
  return std::string(proto) + "://" + std::string(name);
}

}  // namespace pemrik_mcp::files
