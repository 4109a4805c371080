/*
 * Adds notes and files to a drive on behalf of a connected app. Both entry points first work out
 * the places the app may add to, then pick and create a folder in one of them, and finally write
 * under a name that is still free. The order matters: the folder step chooses from the checked
 * places, and it creates folders, so a file's name and content are judged before it. Permission is
 * tested again for the chosen folder and for each file name tried. One moment in time is used
 * throughout a call, for folder, name and note header alike.
 */
#include "pemrik_core/notes.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/config/cache.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/manage.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::notes {

namespace fs = std::filesystem;
using error::Import;
using error::NotAllowed;

namespace {

// The most levels an app may name below one of its places.
constexpr std::size_t kMaxLevels = 8;
// The most numbered names tried for one stem in one folder.
constexpr int kMaxNumbered = 100;

// Compares plain characters instead of asking the locale, so bytes of a multi-byte UTF-8 character
// never count as space.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string one_line(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    // Nothing but trailing space was left, so no separator is added for it.
    if (i == start) break;
    if (!out.empty()) out += ' ';
    out.append(text.substr(start, i - start));
  }
  return out;
}

// The first `count` characters (UTF-8 code points) of the text.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (binary 10xxxxxx) don't count, and a cut is made just where a character
    // starts. The first 2 characters of "née" are 3 bytes, because "é" takes two.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

struct Local {
  int year = 1970;
  int month = 1;
  int day = 1;
  std::string rfc3339;
};

Local local_time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  const long offset = tm.tm_gmtoff;
  // The sign is printed separately, so the offset is split as a positive number: -12600 seconds is
  // 210 minutes, written "-03:30".
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  Local out;
  // The C library counts years from 1900 and months from 0.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.rfc3339 = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", out.year, out.month, out.day,
                            tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

std::int64_t present(std::optional<std::int64_t> now) { return now ? *now : static_cast<std::int64_t>(std::time(nullptr)); }

Result<config::ClientDef> client_of(const config::Config& settings, std::string_view id) {
  for (const auto& client : settings.client)
    if (client.id == id) return client;
  return fail(error::UnknownClient{std::string(id)});
}

Result<Access> access_of(const Drive& drive, std::string_view id) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  return Access::for_client(*settings, id);
}

// May the app write at this path: allowed, not denied, not excluded from AI.
bool may_write(const Drive& drive, const Access& access, const VPath& path) {
  if (access.is_owner()) return true;
  if (!access.allowed_at(path) || access.denied_at(path)) return false;
  // If the mode can't be determined, the answer is no.
  auto mode = modes::mode_of(drive, path);
  return mode && *mode != modes::Mode::Excluded;
}

std::string places_text(const std::vector<VPath>& places) {
  std::string out;
  for (const auto& place : places) {
    if (!out.empty()) out += ", ";
    out += place.str();
  }
  return out;
}

std::vector<std::string> parts_of(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last part is stored too. Empty parts vanish:
  // "/Work//Notes\2024" gives "Work", "Notes", "2024". The leading slash leaves no trace here, so
  // the caller has to look at the text itself for it.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    std::string part = trimmed(text.substr(start, i - start));
    if (!part.empty()) parts.push_back(std::move(part));
    start = i + 1;
  }
  return parts;
}

// Whether the content begins the way its extension promises; the kind named when it doesn't.
std::optional<std::string_view> wrong_content(std::string_view extension, std::string_view content) {
  // Expects the extension in lower case and without its dot. An extension not listed here is
  // accepted with any content.
  const auto starts = [&](std::string_view magic) { return content.starts_with(magic); };
  if (extension == "pdf") {
    // The marker may come after other bytes, as long as it lies wholly within the first 1024.
    const auto found = content.substr(0, 1024).find("%PDF-");
    return found == std::string_view::npos ? std::optional<std::string_view>("a PDF") : std::nullopt;
  }
  if (extension == "png")
    return starts(std::string_view("\x89PNG\r\n\x1a\n", 8)) ? std::nullopt : std::optional<std::string_view>("a PNG picture");
  if (extension == "jpg" || extension == "jpeg")
    return starts("\xFF\xD8\xFF") ? std::nullopt : std::optional<std::string_view>("a JPEG picture");
  if (extension == "gif")
    return starts("GIF87a") || starts("GIF89a") ? std::nullopt : std::optional<std::string_view>("a GIF picture");
  if (extension == "webp")
    return content.size() >= 12 && starts("RIFF") && content.substr(8, 4) == "WEBP"
               ? std::nullopt
               : std::optional<std::string_view>("a WebP picture");
  // These formats are all ZIP archives underneath, so one test covers them; the second signature
  // is that of an archive with no entries.
  static constexpr std::string_view kZips[] = {"zip", "docx", "xlsx", "pptx", "epub", "odt",
                                                "ods", "odp",  "key",  "pages", "numbers"};
  if (std::find(std::begin(kZips), std::end(kZips), extension) != std::end(kZips))
    return starts(std::string_view("PK\x03\x04", 4)) || starts(std::string_view("PK\x05\x06", 4))
               ? std::nullopt
               : std::optional<std::string_view>("that kind of file");
  return std::nullopt;
}

}  // namespace

Result<std::vector<VPath>> places(const Drive& drive, std::string_view client_id) {
  // Asked on every call of the permissions and add tools: the shared settings, not a copy.
  auto shared = drive.settings();
  if (!shared) return fail(shared.error());
  // This pointer and the client pointer below look into the shared settings, so `shared` must live
  // as long as they are used.
  const config::Config* settings = shared->get();
  const config::ClientDef* client = nullptr;
  for (const auto& candidate : settings->client) {
    if (candidate.id == client_id) {
      client = &candidate;
      break;
    }
  }
  if (!client) return fail(error::UnknownClient{std::string(client_id)});
  auto access = Access::for_client(*settings, client_id);
  if (!access) return fail(access.error());

  std::vector<std::string> candidates;
  // The notes folder goes first because destination() falls back to the first place when the app
  // names a relative folder or none.
  if (client->notes) candidates.push_back(*client->notes);
  candidates.insert(candidates.end(), client->write.begin(), client->write.end());
  std::vector<VPath> kept;
  for (const auto& text : candidates) {
    auto place = vpath::parse(text);
    // A place that can't be parsed fails the whole call instead of being passed over.
    if (!place) return fail(place.error());
    // With this flag set no place is kept, so the call ends in the refusal below.
    if (client->revoked_allow) continue;
    if (!access->is_owner() && (!access->allowed_at(*place) || access->denied_at(*place))) continue;
    // A place named twice (the notes folder also among the write folders) is listed once.
    const auto same = [&](const VPath& other) { return vpath::starts_with_nfc(other, *place) && other.depth() == place->depth(); };
    if (std::any_of(kept.begin(), kept.end(), same)) continue;
    kept.push_back(*place);
  }
  if (kept.empty())
    return fail(NotAllowed{fmt::format(
        "{} can't add notes or files to this drive. Its owner can give it read and write access to a vault on "
        "the AI access screen of the Pemrik window.",
        client->name)});
  for (const auto& place : kept) {
    // The root has no names, so it is ruled out before names()[0] is read. A single place outside
    // the vaults refuses the whole list.
    const bool in_vault = !place.is_root() && std::any_of(settings->vault.begin(), settings->vault.end(),
                                                          [&](const auto& vault) { return vault.id == place.names()[0]; });
    if (!in_vault)
      return fail(NotAllowed{fmt::format("{}'s place for notes, {}, isn't inside a vault", client->name, place.str())});
  }
  return kept;
}

Result<Destination> destination(const Drive& drive, std::string_view client_id, const std::vector<VPath>& places,
                                 const std::optional<std::string>& folder_text, std::int64_t now) {
  if (!drive.is_open()) return fail(error::Closed{});
  const std::string text = trimmed(folder_text.value_or(""));
  const std::vector<std::string> parts = parts_of(text);
  const auto not_a_place = [&] {
    return fail(NotAllowed{fmt::format("{} isn't a place this app may add to: {}", text, places_text(places))});
  };

  const VPath* place = nullptr;
  std::size_t used = 0;
  // Text with a leading slash must begin with one of the places; other text is taken below the
  // first place. With the place "/work/Notes", both "/work/Notes/Trips" and "Trips" lead to
  // "/work/Notes/Trips".
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) {
    for (const auto& candidate : places) {
      const auto& names = candidate.names();
      // The size test comes first so that std::equal never reads past the end of `parts`. The
      // first matching place wins, in list order.
      if (names.size() <= parts.size() && std::equal(names.begin(), names.end(), parts.begin())) {
        place = &candidate;
        used = names.size();
        break;
      }
    }
    if (!place) return not_a_place();
  } else {
    if (places.empty()) return not_a_place();
    place = &places.front();
  }

  Destination out{*place, false};
  // Nothing is left below the place: either no folder was given or the place itself was named. The
  // note then goes into a year and month folder, such as "2024/03".
  if (used == parts.size()) {
    const Local local = local_time(now);
    for (const auto& name : {fmt::format("{:04}", local.year), fmt::format("{:02}", local.month)}) {
      auto next = vpath::join(out.folder, name);
      if (!next) return fail(next.error());
      out.folder = *next;
    }
    out.dated = true;
  } else {
    // The limit counts just the levels below the place. Refusing a leading dot rules out hidden
    // folders and "..", and front() is valid because parts_of() drops empty parts.
    const bool usable = parts.size() - used <= kMaxLevels &&
                        std::none_of(parts.begin() + static_cast<std::ptrdiff_t>(used), parts.end(),
                                     [](const std::string& part) { return part.front() == '.'; });
    if (!usable) return fail(NotAllowed{error::quote(text) + " isn't a folder that can be used"});
    for (std::size_t i = used; i < parts.size(); ++i) {
      auto next = vpath::join(out.folder, naming::sanitize(parts[i], 80));
      if (!next) return fail(next.error());
      out.folder = *next;
    }
  }

  auto access = access_of(drive, client_id);
  if (!access) return fail(access.error());
  // A place being allowed doesn't settle the folders below it, so the final folder is tested on
  // its own.
  if (!access->can_read_in(drive, out.folder)) return not_a_place();
  // The disk may hold the same folder under another spelling, and access rules could match that
  // one differently; both spellings have to be readable.
  if (auto spelled = disk::resolve(drive.disk(), out.folder); spelled && *spelled != out.folder)
    if (!access->can_read_in(drive, *spelled)) return not_a_place();
  if (live::mount_of(drive, out.folder))
    return fail(NotAllowed{fmt::format("{} is read live, so nothing can be added there", out.folder.str())});

  fs::path real = drive.root();
  for (const auto& name : out.folder.names()) {
    real /= name;
    struct stat info {};
    // lstat shows a link as a link instead of following it. The first missing name ends the walk,
    // since what lies below it can't exist yet.
    if (::lstat(real.c_str(), &info) != 0) break;
    if (!S_ISDIR(info.st_mode))
      return fail(NotAllowed{fmt::format("{} isn't a plain folder, so nothing can be added there", out.folder.str())});
  }
  // Made one name at a time from the drive's root, so a folder swapped for a link meanwhile
  // is never followed out of the drive.
  if (auto made = files::make_folders_beneath(drive.root(), vpath::to_os(out.folder, drive.root())); !made) {
    // These three errors mean the path ran into a link, a non-folder or another device, so they
    // get the same refusal as the walk above; other errors are passed on unchanged.
    const auto* io = made.error().get_if<error::Io>();
    if (io && (io->code == std::errc::too_many_symbolic_link_levels || io->code == std::errc::not_a_directory ||
               io->code == std::errc::cross_device_link))
      return fail(NotAllowed{fmt::format("{} isn't a plain folder, so nothing can be added there", out.folder.str())});
    return fail(made.error());
  }
  if (!disk::resolve(drive.disk(), out.folder)) return not_a_place();
  return out;
}

Result<VPath> write_new(const Drive& drive, std::string_view client_id, const VPath& folder, std::string_view stem,
                        std::string_view extension, std::string_view content) {
  auto access = access_of(drive, client_id);
  if (!access) return fail(access.error());
  const fs::path real_folder = vpath::to_os(folder, drive.root());
  // The folder is opened once from the drive's root without following links; the hidden file
  // and its rename go through that descriptor, so the file lands in the folder that was checked.
  auto opened = disk::open(drive.disk(), real_folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return fail(opened.error());
  // Borrowed from `opened`, which must stay alive until the last use of `at`.
  const int at = opened->get();
  // The content is written once to a hidden file, which then takes the first free name.
  std::optional<std::string> hidden;
  // Has three outcomes: a path when the file is in place, nothing when the next number should be
  // tried, and an error when going on is pointless.
  const auto attempt = [&](int n) -> Result<std::optional<VPath>> {
    // The extension brings its own dot: "Resume.pdf" is tried first, then "Resume (2).pdf".
    const std::string name = n == 1 ? fmt::format("{}{}", stem, extension) : fmt::format("{} ({}){}", stem, n, extension);
    auto path = vpath::join(folder, name);
    if (!path) return fail(path.error());
    // Asked before the hidden file is written, so when no name is permitted, no content reaches
    // the disk.
    if (!may_write(drive, *access, *path)) return std::nullopt;
    if (!hidden) {
      auto written = files::write_hidden_at(at, content);
      if (!written) return fail(written.error());
      hidden = *written;
    }
    auto placed = files::put_in_place_at(at, *hidden, name);
    if (placed) return path;
    const auto* io = placed.error().get_if<error::Io>();
    // Just "already exists" is a reason to try another number; other failures end the search.
    if (!io || io->code != std::error_code(EEXIST, std::generic_category())) return fail(placed.error());
    // The name is reported as taken, yet the folder lists no such entry, so the name itself is the
    // problem and the app is told so.
    if (!disk::listed_name(real_folder, name))
      return fail(NotAllowed{error::quote(name) + " can't be used as a file name here"});
    return std::nullopt;
  };
  for (int n = 1; n <= kMaxNumbered; ++n) {
    auto tried = attempt(n);
    if (tried && !*tried) continue;  // taken, or not the app's to write: the next name
    if (tried) return **tried;       // the hidden file is the new file now
    // When the search ends without success the hidden file still exists, so it is removed through
    // the same folder descriptor.
    if (hidden) ::unlinkat(at, hidden->c_str(), 0);
    return fail(tried.error());
  }
  if (hidden) ::unlinkat(at, hidden->c_str(), 0);
  return fail(NotAllowed{"too many files called " + error::quote(stem) + " today"});
}

Result<VPath> add_note(const Drive& drive, std::string_view client_id, std::string_view title, std::string_view text,
                       const std::optional<std::string>& folder, std::optional<std::int64_t> now) {
  auto kept = places(drive, client_id);
  if (!kept) return fail(kept.error());
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  auto client = client_of(*settings, client_id);
  if (!client) return fail(client.error());

  // The title serves as file name, heading and header field, so line breaks are folded into spaces
  // before it is cut to 120 characters.
  std::string clean = first_characters(one_line(title), 120);
  if (clean.empty()) clean = "Note";
  // Read once and shared with destination(); two readings around midnight could put the day of one
  // month into the folder of another.
  const std::int64_t moment = present(now);
  const Local local = local_time(moment);
  auto place = destination(drive, client_id, *kept, folder, moment);
  if (!place) return fail(place.error());
  const std::string name =
      naming::sanitize(place->dated ? fmt::format("{:02} {}", local.day, clean) : clean, 140);

  // Space at the end is dropped so the note ends in one line break; leading space stays, as it can
  // carry meaning in Markdown.
  std::string body(text);
  while (!body.empty() && space(body.back())) body.pop_back();
  const std::string content =
      fmt::format("{}\n# {}\n\n{}\n",
                  frontmatter::render({{"from", client->name}, {"app", client->id}, {"added", local.rfc3339}, {"title", clean}}),
                  clean, body);
  return write_new(drive, client_id, place->folder, name, ".md", content);
}

Result<VPath> add_file(const Drive& drive, std::string_view client_id, std::string_view name, std::string_view content,
                       const std::optional<std::string>& folder, std::optional<std::int64_t> now) {
  auto kept = places(drive, client_id);
  if (!kept) return fail(kept.error());

  std::string given = trimmed(name);
  // Keeps what follows the last separator of either kind, so a full path can't choose the folder:
  // "docs\Resume.pdf" becomes "Resume.pdf".
  if (const auto cut = given.find_last_of("/\\"); cut != std::string::npos) given = given.substr(cut + 1);
  // Leading dots go, so the file isn't hidden; a name made of dots alone becomes empty and is
  // refused below. The second trim removes space that stood behind the dots.
  given.erase(0, given.find_first_not_of('.') == std::string::npos ? given.size() : given.find_first_not_of('.'));
  given = trimmed(given);
  if (given.empty())
    return fail(Import{error::quote(name) + " isn't a usable file name: give one with its extension, like \"Resume.pdf\""});
  const std::string safe = naming::sanitize(given, 140);
  if (content.empty()) return fail(Import{fmt::format("{} is empty, so it wasn't saved", safe)});

  const auto dot = safe.rfind('.');
  // A name without a dot, or ending in one, has no extension to hold the content against.
  if (dot != std::string::npos && dot + 1 < safe.size()) {
    // A lower-cased copy serves the check; the saved name keeps its own case.
    std::string extension = safe.substr(dot + 1);
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (const auto kind = wrong_content(extension, content))
      return fail(Import{fmt::format("{} isn't {}: its content doesn't start the way one does, so it may have been "
                                     "garbled on the way. Nothing was saved.",
                                     safe, *kind)});
  }

  std::string stem = safe;
  std::string extension;
  // Splits at the last dot so a number lands before the extension: "archive.tar.gz" may become
  // "archive.tar (2).gz".
  if (dot != std::string::npos && dot != 0) {
    stem = safe.substr(0, dot);
    extension = safe.substr(dot);
  }
  const std::int64_t moment = present(now);
  auto place = destination(drive, client_id, *kept, folder, moment);
  if (!place) return fail(place.error());
  if (place->dated) stem = fmt::format("{:02} {}", local_time(moment).day, stem);
  // The extension is taken out of the 140 limit so that shortening affects the stem: ".pdf" leaves
  // 136. The size test keeps the unsigned subtraction from wrapping round for a very long
  // extension.
  stem = naming::sanitize(stem, extension.size() >= 140 ? 0 : 140 - extension.size());

  auto path = write_new(drive, client_id, place->folder, stem, extension, content);
  if (!path) return path;
  // The text is made searchable now when it can be; a failure here loses nothing.
  filing::Report report;
  (void)filing::index_text(drive, *path, report);
  return path;
}

}  // namespace pemrik_core::notes
