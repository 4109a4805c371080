/*
 * Gives access to the members of a zip-based Office package held in memory. open() indexes the
 * member names, find() maps a name to its zip index, and part_bytes() reads that member against a
 * byte budget shared by all reads of the package. part() adds the UTF-8 step for XML, and
 * relationships() builds on it, using resolve() to turn targets into member names. numbered()
 * works on the names alone.
 */
#include "pemrik_core/extract/package.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/xml_reader.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>

namespace pemrik_core::extract::office {

// Owns the libzip handle; zip_discard closes it without writing anything back.
struct Package::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

// Defaulted here rather than in the class because destroying the owned Archive needs its full
// definition.
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

std::expected<Package, std::string> Package::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to take over the buffer, and it makes no copy, so bytes must outlive
  // the Package.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected("not a valid Office file: " + message);
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    // libzip takes ownership of the source only when the open succeeds, so on failure it is freed
    // here.
    zip_source_free(source);
    return std::unexpected("not a valid Office file: " + message);
  }
  zip_error_fini(&error);
  Package package;
  package.archive_ = std::make_unique<Archive>();
  package.archive_->zip = zip;
  zip_int64_t count = zip_get_num_entries(zip, 0);
  package.names_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // An entry without a readable name is kept as an empty string, because a position in names_
    // must equal the zip index that part_bytes opens. Among duplicate names the first one wins in
    // both maps.
    std::string text = name ? name : "";
    package.exact_.try_emplace(text, package.names_.size());
    package.folded_.try_emplace(unicode::ascii_lower(text), package.names_.size());
    package.names_.push_back(std::move(text));
  }
  return package;
}

// An exact match is preferred; ignoring ASCII case is the fallback for packages whose references
// and member names differ in case.
std::optional<std::size_t> Package::find(std::string_view name) const {
  if (auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
  if (auto it = folded_.find(unicode::ascii_lower(name)); it != folded_.end() && unicode::ascii_iequal(names_[it->second], name))
    return it->second;
  return std::nullopt;
}

// A failed read gives an error, while an absent member and a spent budget both give an empty
// optional. Data longer than the limit is cut without an error.
std::expected<std::optional<std::string>, std::string> Package::part_bytes(std::string_view name) {
  auto index = find(name);
  if (!index) return std::optional<std::string>{};
  if (bytes_read_ >= kPackageBudget) return std::optional<std::string>{};
  const std::string& found = names_[*index];
  zip_file_t* file = zip_fopen_index(archive_->zip, *index, 0);
  if (!file) return std::unexpected("could not read " + found + ": " + zip_strerror(archive_->zip));
  // The budget test above guarantees that this subtraction can't wrap.
  const std::uint64_t limit = std::min<std::uint64_t>(kMaxDocument, kPackageBudget - bytes_read_);
  std::string data;
  zip_stat_t stat;
  // The size is merely what the archive claims, so at most 16 MiB are reserved up front; data
  // grows beyond that as bytes really arrive.
  if (zip_stat_index(archive_->zip, *index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(stat.size, std::min<std::uint64_t>(limit, 1 << 24))));
  char buffer[65536];
  while (data.size() < limit) {
    std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, limit - data.size());
    zip_int64_t got = zip_fread(file, buffer, want);
    if (got < 0) {
      std::string message = zip_file_strerror(file);
      zip_fclose(file);
      return std::unexpected("could not read " + found + ": " + message);
    }
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  // A member cut at the limit is not read further, so its check sum is never reached.
  zip_fclose(file);
  // Reading the same member twice is charged twice.
  bytes_read_ += data.size();
  return std::optional<std::string>(std::move(data));
}

std::expected<std::optional<std::string>, std::string> Package::part(std::string_view name) {
  auto bytes = part_bytes(name);
  if (!bytes || !*bytes) return bytes;
  // A member cut at the limit may end in the middle of a character, one more reason for the UTF-8
  // step.
  return std::optional<std::string>(unicode::valid_utf8(**bytes));
}

// For "word/document.xml" the member read is "word/_rels/document.xml.rels"; an empty part name
// gives "_rels/.rels", the package's own relationships. A missing or unreadable member yields an
// empty list, and external targets are left out because they name nothing in the package.
std::vector<Relationship> Package::relationships(std::string_view part_name) {
  std::vector<Relationship> out;
  auto slash = part_name.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view{} : part_name.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? part_name : part_name.substr(slash + 1);
  std::string member = folder.empty() ? fmt::format("_rels/{}.rels", file) : fmt::format("{}/_rels/{}.rels", folder, file);
  auto text = part(member);
  if (!text || !*text) return out;
  xml::each_element(**text, [&](std::string_view name, const xml::Element& element) {
    if (name != "Relationship") return;
    if (auto mode = xml::attr(element, "TargetMode"); mode && unicode::ascii_iequal(*mode, "External")) return;
    auto id = xml::attr(element, "Id");
    auto type = xml::attr(element, "Type");
    auto target = xml::attr(element, "Target");
    if (!id || !type || !target) return;
    // The type is a URI, and its last segment, such as "image", is kept as the kind.
    auto cut = type->rfind('/');
    std::string kind = cut == std::string::npos ? *type : type->substr(cut + 1);
    out.push_back({std::move(*id), std::move(kind), resolve(folder, *target)});
  });
  return out;
}

// Lists members named prefix, stem, number and ".xml" in numeric order, so that sheet2.xml comes
// before sheet10.xml, which sorting by name would reverse.
std::vector<std::string> Package::numbered(std::string_view prefix, std::string_view stem) const {
  std::string candidate = std::string(prefix) + std::string(stem);
  std::vector<std::pair<std::uint32_t, const std::string*>> kept;
  for (const auto& name : names_) {
    std::string_view view = name;
    if (!view.starts_with(candidate) || !view.ends_with(".xml")) continue;
    // The stem and ".xml" could overlap in a short name, and the length computed below would then
    // wrap.
    if (view.size() < candidate.size() + 4) continue;
    std::string_view digits = view.substr(candidate.size(), view.size() - candidate.size() - 4);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) continue;
    std::uint64_t value = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') { ok = false; break; }
      value = value * 10 + (c - '0');
      // Testing after each digit keeps value small enough that the next multiplication can't
      // overflow, however long the number is.
      if (value > UINT32_MAX) { ok = false; break; }
    }
    if (ok) kept.emplace_back(static_cast<std::uint32_t>(value), &name);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    // Equal numbers, as in sheet01.xml and sheet1.xml, are ordered by name to keep the result
    // stable.
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const auto& [number, name] : kept) out.push_back(*name);
  return out;
}

// Target "../drawings/d1.xml" in folder "xl/worksheets" gives "xl/drawings/d1.xml". A target with
// a leading slash starts from the package root and ignores the folder.
std::string resolve(std::string_view folder, std::string_view target) {
  std::vector<std::string_view> names;
  auto push_segments = [&names](std::string_view text, bool dots) {
    std::size_t start = 0;
    while (start <= text.size()) {
      auto end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view segment = text.substr(start, end - start);
      if (!dots) {
        if (!segment.empty()) names.push_back(segment);
      } else if (segment.empty() || segment == ".") {
      } else if (segment == "..") {
        // A ".." above the root is ignored, so the result never begins with one that came from the
        // target.
        if (!names.empty()) names.pop_back();
      } else {
        names.push_back(segment);
      }
      start = end + 1;
    }
  };
  if (!target.starts_with('/')) push_segments(folder, false);
  push_segments(target, true);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += '/';
    out.append(names[i]);
  }
  return out;
}

}  // namespace pemrik_core::extract::office
