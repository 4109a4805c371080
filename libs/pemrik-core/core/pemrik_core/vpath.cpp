#include "pemrik_core/vpath.hpp"

#include "pemrik_core/unicode.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace pemrik_core::vpath {
namespace {

Error invalid(std::string_view path, std::string_view reason) {
  return error::InvalidPath{std::string(path), std::string(reason)};
}

// A control character, or bytes that are not UTF-8 (names are always valid UTF-8 text).
bool holds_control(std::string_view name) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// The classes of a name's bytes: refused in any name (':', '\\', ASCII control characters),
// and the bytes of characters beyond ASCII.
constexpr unsigned char kRefused = 1, kBeyondAscii = 2;
constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (byte == ':' || byte == '\\' || byte < 0x20 || byte == 0x7F) table[byte] = kRefused;
    if (byte >= 0x80) table[byte] = kBeyondAscii;
  }
  return table;
}();

bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Two names the same after `fold`: ASCII names (whose fold is their lower case) compared
// without ICU, as every check of a storage mode or rule does for each file of a walk. A name
// with any other character may fold to ASCII (the Kelvin sign to "k"), so it is folded.
bool same_folded(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (all_ascii(a) && all_ascii(b)) return unicode::ascii_iequal(a, b);
  return fold(a) == fold(b);
}

template <typename Compare>
bool prefix_matches(const VPath& path, const VPath& prefix, Compare same) {
  const auto& names = path.names();
  const auto& wanted = prefix.names();
  if (wanted.size() > names.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (!same(names[i], wanted[i])) return false;
  return true;
}

}  // namespace

std::string VPath::str() const {
  std::string out(str_size(), '\0');
  write_str(out.data());
  return out;
}

std::size_t VPath::str_size() const {
  if (names_.empty()) return 1;
  std::size_t size = 0;
  for (const auto& name : names_) size += name.size() + 1;
  return size;
}

char* VPath::write_str(char* to) const {
  if (names_.empty()) {
    *to++ = '/';
    return to;
  }
  for (const auto& name : names_) {
    *to++ = '/';
    to = std::copy(name.begin(), name.end(), to);
  }
  return to;
}

std::strong_ordering VPath::operator<=>(const VPath& other) const {
  // Names compare by their bytes (unsigned), and a shorter list that is a prefix sorts first.
  return std::lexicographical_compare_three_way(
      names_.begin(), names_.end(), other.names_.begin(), other.names_.end(),
      [](const std::string& a, const std::string& b) { return a.compare(b) <=> 0; });
}

Status check_component(std::string_view path, std::string_view name) {
  if (name.size() > kMaxNameBytes) return fail(invalid(path.substr(0, kMaxPathBytes), kNameTooLong));
  if (name == "." || name == "..") return fail(invalid(path, kDotNames));
  if (name.size() > 1 && name.front() == '.') return fail(invalid(path, kHiddenName));
  // One pass over the bytes for the usual ASCII name; only a name with other bytes is
  // decoded to look for control characters beyond ASCII.
  // Each byte's class by table: one look-up a byte for the usual name.
  unsigned seen = 0;
  for (const char c : name) seen |= kByteClass[static_cast<unsigned char>(c)];
  if (seen & kRefused) return fail(invalid(path, kBadCharacter));
  const bool plain = (seen & kBeyondAscii) == 0;
  if (!plain && holds_control(name)) return fail(invalid(path, kBadCharacter));
  if (!name.empty() && (name.back() == ' ' || name.back() == '.')) return fail(invalid(path, kBadEnding));
  return {};
}

Result<VPath> parse(std::string_view text) {
  // Only the start of an oversized text is kept for the message, which quotes less still.
  if (text.size() > kMaxPathBytes) return fail(invalid(text.substr(0, kMaxPathBytes), kPathTooLong));
  VPath out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const auto piece = text.substr(start, end - start);
    if (!piece.empty()) {
      if (auto ok = check_component(text, piece); !ok) return fail(ok.error());
      out.names_.emplace_back(piece);
    }
    start = end + 1;
  }
  return out;
}

bool valid_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && check_component(name, name).has_value();
}

Result<VPath> join(const VPath& path, std::string_view name) {
  if (name.empty()) return fail(invalid("", kSingleName));
  if (name.find('/') != std::string_view::npos) return fail(invalid(name, kSingleName));
  if (auto ok = check_component(name, name); !ok) return fail(ok.error());
  VPath out;
  out.names_.reserve(path.names_.size() + 1);
  out.names_.assign(path.names_.begin(), path.names_.end());
  out.names_.emplace_back(name);
  return out;
}

bool valid_listed_name(std::string_view name) {
  // The same refusals as `check_component`, whose first ones a name that is not empty and
  // starts with a dot always meets ("." and ".." or a hidden name); a listed name holds no
  // '/', but one that did is refused as `join` refuses it.
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  unsigned seen = 0;
  for (const char c : name) seen |= kByteClass[static_cast<unsigned char>(c)];
  if (seen & kRefused) return false;
  if ((seen & kBeyondAscii) && (!unicode::is_valid_utf8(name) || holds_control(name))) return false;
  return name.back() != ' ' && name.back() != '.' && name.find('/') == std::string_view::npos;
}

std::optional<VPath> join_listed(const VPath& folder, std::string_view name) {
  if (!valid_listed_name(name)) return std::nullopt;
  VPath out;
  out.names_.reserve(folder.names_.size() + 1);
  for (const auto& above : folder.names_) out.names_.emplace_back(above);
  out.names_.emplace_back(name);
  return out;
}

std::optional<VPath> join_all(const VPath& path, const std::vector<std::string>& names) {
  VPath out;
  out.names_.reserve(path.names_.size() + names.size());
  out.names_.assign(path.names_.begin(), path.names_.end());
  for (const auto& name : names) {
    if (!valid_name(name)) return std::nullopt;
    out.names_.push_back(name);
  }
  return out;
}

std::optional<VPath> parent(const VPath& path) {
  if (path.is_root()) return std::nullopt;
  VPath out = path;
  out.names_.pop_back();
  return out;
}

std::filesystem::path to_os(const VPath& path, const std::filesystem::path& root) {
  // Written as one text and split into components once.
  return std::filesystem::path(to_os_text(path, root));
}

std::string to_os_text(const VPath& path, const std::filesystem::path& root) {
  // A separator goes between two names exactly where appending each name to the path would
  // put one. The text is made once, in room measured first.
  std::size_t size = root.native().size();
  for (const auto& name : path.names()) size += name.size() + 1;
  std::string out;
  out.reserve(size);
  out += root.native();
  for (const auto& name : path.names()) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
  }
  return out;
}

std::optional<VPath> from_os(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto root_it = root.begin();
  auto it = path.begin();
  for (; root_it != root.end(); ++root_it, ++it) {
    if (root_it->empty()) {  // a trailing slash on the root folder
      --it;
      continue;
    }
    if (it == path.end() || *it != *root_it) return std::nullopt;
  }
  VPath out;
  for (; it != path.end(); ++it) {
    const std::string name = it->native();
    if (name.empty()) continue;  // a trailing slash
    if (name == "/" || name == "..") return std::nullopt;
    if (unicode::valid_utf8(name) != name) return std::nullopt;
    if (name == "." || !check_component(name, name)) return std::nullopt;
    out.names_.push_back(name);
  }
  return out;
}

bool starts_with(const VPath& path, const VPath& prefix) {
  return prefix_matches(path, prefix, [](const std::string& a, const std::string& b) { return a == b; });
}

bool starts_with_nfc(const VPath& path, const VPath& prefix) {
  return prefix_matches(path, prefix,
                        [](const std::string& a, const std::string& b) { return a == b || nfc(a) == nfc(b); });
}

bool starts_with_folded(const VPath& path, const VPath& prefix) {
  return prefix_matches(path, prefix, same_folded);
}

std::string nfc(std::string_view text) { return unicode::nfc(text); }

// Full lower-casing with context, after NFC: a final sigma becomes ς.
std::string fold(std::string_view text) { return unicode::lower(unicode::nfc(text)); }

}  // namespace pemrik_core::vpath

std::size_t std::hash<pemrik_core::vpath::VPath>::operator()(const pemrik_core::vpath::VPath& path) const noexcept {
  std::size_t seed = path.depth();
  for (const auto& name : path.names())
    seed ^= std::hash<std::string>{}(name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
