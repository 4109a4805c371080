/*
 * Turns mount table text into `Mount` values: `read_table` fetches the text, `parse` cuts it into
 * lines and fields, and `unescape` restores the bytes of the mount point and source. Fields are
 * split before they are unescaped, because a space inside a path is written as \040 and would
 * split the field if it were restored first.
 */
#include "pemrik_lock/mountinfo.hpp"

#include "pemrik_core/files.hpp"

namespace pemrik_lock::mountinfo {
namespace {

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto space = line.find(' ', at);
    const auto end = space == std::string_view::npos ? line.size() : space;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // \040 gives 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal digits after it, or
    // a value above 255 such as \777 (511), is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value <= 0xff) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<Mount> parse(std::string_view text) {
  std::vector<Mount> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // id, parent, device, root, mount point, options, optional fields ..., "-", type, source, super options
    const auto fields = fields_of(line);
    if (fields.size() < 9) continue;
    // The optional fields vary in number, so type and source are found by their place after the
    // dash, sought from index 6.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // Also drops a line with no dash, where `dash` ends equal to the field count.
    if (dash + 2 >= fields.size()) continue;
    out.push_back({unescape(fields[4]), std::string(fields[dash + 1]), unescape(fields[dash + 2])});
  }
  return out;
}

std::optional<std::string> read_table() {
  auto text = pemrik_core::files::read_whole("/proc/self/mountinfo");
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

}  // namespace pemrik_lock::mountinfo
