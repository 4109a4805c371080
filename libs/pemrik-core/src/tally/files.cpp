/*
 * Gathers the files below a drive path, or the one file it names, that pass an optional name glob,
 * a date span and front-matter conditions. candidate_files drives it: it maps the path to its
 * spelling on disk, checks access, then passes each file through one filter. span_ok supplies the
 * date test, and file_headers feeds headers_ok for the front matter. No state is kept between
 * calls.
 */
#include "pemrik_core/tally/files.hpp"

#include "pemrik_core/config_text.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/tally/tally.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>

namespace pemrik_core::tally {
namespace {

using namespace std::chrono;

// The days a year or month document ("2024.md", "2024-05.md") covers.
std::optional<std::pair<year_month_day, year_month_day>> period(std::string_view name) {
  int y = 0;
  if (name.size() == 7 && name.ends_with(".md")) {
    // from_chars stops at the first character that is no digit, so "12ab.md" ends short of four
    // characters and has no period.
    if (std::from_chars(name.data(), name.data() + 4, y).ptr != name.data() + 4) return std::nullopt;
    return std::pair{year{y} / January / 1, year{y} / December / 31};
  }
  if (name.size() == 10 && name.ends_with(".md") && name[4] == '-') {
    unsigned m = 0;
    if (std::from_chars(name.data(), name.data() + 4, y).ptr != name.data() + 4) return std::nullopt;
    if (!std::isdigit(static_cast<unsigned char>(name[5])) || !std::isdigit(static_cast<unsigned char>(name[6])))
      return std::nullopt;
    m = static_cast<unsigned>((name[5] - '0') * 10 + (name[6] - '0'));
    if (m < 1 || m > 12) return std::nullopt;
    const auto ym = year{y} / month{m};
    return std::pair{year_month_day{ym / 1}, year_month_day{ym / last}};
  }
  return std::nullopt;
}

bool span_ok(const tools::FileFilter& filter, const tools::WalkItem& item) {
  if (!filter.has_span()) return true;
  // Overlap is enough, with both ends included: with after at 2024-05-20, "2024-05.md" passes
  // because its last day, 31 May, is not earlier.
  if (auto days = period(item.path.name()))
    return (!filter.after || days->second >= *filter.after) && (!filter.before || *filter.before >= days->first);
  const auto local = local_time(item.metadata.modified_seconds);
  if (!local) return false;
  return filter.day_ok(year_month_day{floor<days>(*local)});
}

std::string lower(std::string_view s) { return config::text::lower(s); }

}  // namespace

// Null, maps and lists inside a list add nothing, and neither does a blank string, so the result
// may be empty.
std::vector<std::string> header_values(const nlohmann::json& value) {
  std::vector<std::string> out;
  auto one = [&](const nlohmann::json& v) {
    if (v.is_string()) {
      auto text = std::string(config::text::trim(v.get_ref<const std::string&>()));
      if (!text.empty()) out.push_back(std::move(text));
    } else if (v.is_boolean()) {
      out.push_back(v.get<bool>() ? "true" : "false");
    } else if (v.is_number()) {
      out.push_back(v.dump());
    }
  };
  if (value.is_array())
    for (const auto& element : value) one(element);
  else
    one(value);
  return out;
}

bool headers_ok(const tools::FileFilter& filter, const std::optional<Headers>& headers) {
  if (filter.headers.empty()) return true;
  if (!headers) return false;
  // All conditions have to hold. Keys are looked up in lower case, so the map has to hold them
  // that way.
  for (const auto& [key, wanted] : filter.headers) {
    const auto found = headers->find(lower(key));
    if (found == headers->end()) return false;
    const std::string want = lower(wanted);
    // An empty wanted text asks just for the key: a null value has no texts and would fail the
    // search below.
    if (want.empty()) continue;
    bool any = false;
    for (const auto& text : header_values(found->second))
      if (lower(text).find(want) != std::string::npos) any = true;
    if (!any) return false;
  }
  return true;
}

std::optional<Headers> file_headers(const std::filesystem::path& real) {
  if (extract::classify(real) != extract::FileKind::PlainText) return std::nullopt;
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  // Four bytes are enough to turn away a file without front matter before the large buffer is set
  // up.
  std::string head(4, '\0');
  in.read(head.data(), 4);
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.size() < 3 || !head.starts_with("---")) return std::nullopt;
  std::string rest(0x40000, '\0');
  in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  // A file shorter than the buffer sets eof and fail but not bad, so gcount tells how much was
  // read.
  if (in.bad()) return std::nullopt;
  rest.resize(static_cast<std::size_t>(in.gcount()));
  auto document = frontmatter::parse(error::valid_utf8(head + rest));
  if (!document) return std::nullopt;
  return std::move(document->fields);
}

Result<std::vector<tools::WalkItem>> candidate_files(const Drive& drive, const Access& access, const VPath& path,
                                                     const tools::Glob* glob, const tools::FileFilter& filter,
                                                     bool include_archive) {
  const auto resolved = tools::resolve(drive, path);
  if (!resolved || !access.can_see_in(drive, *resolved)) return fail(tools::not_found(path));
  const auto real = drive.os_path(*resolved);
  const auto metadata = tools::Metadata::of(real);
  if (!metadata) return fail(tools::not_found(path));
  std::vector<tools::WalkItem> out;
  // The header test comes last because it has to open the file.
  auto keep = [&](const tools::WalkItem& item) {
    if (glob && !glob->matches(item.path.name())) return;
    if (!span_ok(filter, item)) return;
    if (!filter.headers.empty() && !headers_ok(filter, file_headers(item.real))) return;
    out.push_back(item);
  };
  // A named file needs read access, not search access, so include_archive has no say. If the
  // filter turns it down, the result is an empty list, not an error.
  if (metadata->is_file()) {
    if (!access.can_read_in(drive, *resolved)) return fail(tools::not_found(path));
    keep(tools::WalkItem{*resolved, real, *metadata});
    return out;
  }
  if (!metadata->is_folder()) return fail(tools::not_found(path));
  for (const auto& item : tools::walk(drive, access, *resolved)) {
    if (!item.metadata.is_file() || !access.can_search_in(drive, item.path, include_archive)) continue;
    keep(item);
  }
  return out;
}

}  // namespace pemrik_core::tally
