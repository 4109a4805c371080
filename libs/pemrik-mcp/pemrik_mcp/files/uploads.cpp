/*
 * Keeps one-time upload links as small JSON files, each named after the SHA-256 of its token.
 * upload_link() sweeps old records, writes a new one and returns the link; claim_upload() hashes
 * the token it is given, renames the record aside and wraps it in a ClaimedUpload, which deletes
 * the file or moves it back. All state but the test clock lives in the folder, so the rename, not
 * a lock, decides between competing requests. Ages come from upload_clock_now().
 */
#include "pemrik_mcp/files/uploads.hpp"

#include "pemrik_mcp/http/keys.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/hash.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace pemrik_mcp::files {
namespace {

// A negative value means the system clock is used; 0 is already a fixed time.
std::atomic<std::int64_t> test_clock{-1};

std::filesystem::path store(const std::filesystem::path& root) { return root / ".pemrik" / "uploads"; }

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool well_formed(std::string_view token) {
  // 68 is the four characters of "pmu_" plus 64 hex digits. The digits may be in either case, the
  // prefix only in lower case.
  if (token.size() != 68 || !token.starts_with("pmu_")) return false;
  for (char c : token.substr(4))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A record made "later" than now, after the clock was set back, has age 0; a plain unsigned
// subtraction would wrap to a huge age and expire it.
std::uint64_t age(const Pending& record, std::uint64_t now) { return now > record.made ? now - record.made : 0; }

// The clock reads before the epoch: nothing is taken as expired.
bool clock_broken() {
  return test_clock.load() < 0 && std::chrono::system_clock::now().time_since_epoch().count() < 0;
}

}  // namespace

std::uint64_t upload_clock_now() {
  if (auto fixed = test_clock.load(); fixed >= 0) return static_cast<std::uint64_t>(fixed);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

void set_upload_clock_for_tests(std::optional<std::uint64_t> now) {
  test_clock.store(now ? static_cast<std::int64_t>(*now) : -1);
}

std::string pending_json(const Pending& record) {
  // `folder` starts as null so that the key is present, and in its place, even when no folder was
  // asked for.
  nlohmann::ordered_json value = {{"client", record.client}, {"name", record.name}, {"folder", nullptr}, {"made", record.made}};
  if (record.folder) value["folder"] = *record.folder;
  // A name that isn't valid UTF-8 gets replacement characters; by default dump() would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Pending> read_pending(std::string_view text) {
  // With exceptions off, broken text gives a discarded value, which is no object and so is refused
  // on the next line.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto client = value.find("client");
  const auto name = value.find("name");
  const auto made = value.find("made");
  const auto folder = value.find("folder");
  // `made` must be an unsigned integer: a negative or fractional number makes the whole record
  // unreadable.
  if (client == value.end() || !client->is_string() || name == value.end() || !name->is_string() ||
      made == value.end() || !made->is_number_unsigned())
    return std::nullopt;
  Pending record{client->get<std::string>(), name->get<std::string>(), std::nullopt, made->get<std::uint64_t>()};
  if (folder != value.end() && !folder->is_null()) {
    if (!folder->is_string()) return std::nullopt;
    record.folder = folder->get<std::string>();
  }
  return record;
}

pemrik_core::Result<std::string> upload_link(const std::filesystem::path& root, std::string_view base,
                                             std::string_view client, std::string_view name,
                                             const std::optional<std::string>& folder) {
  const std::string token = "pmu_" + http::random_hex(32);
  const auto folder_path = store(root);
  std::error_code failed;
  std::filesystem::create_directories(folder_path, failed);
  if (failed) return pemrik_core::fail(pemrik_core::Error::io(failed));
  ::chmod(folder_path.c_str(), 0700);

  const std::uint64_t now = upload_clock_now();
  // With a clock before the epoch no age means anything, so the sweep is skipped altogether,
  // unreadable records included.
  if (!clock_broken()) {
    for (const auto& entry : std::filesystem::directory_iterator(folder_path, failed)) {
      auto text = read_file(entry.path());
      auto record = text ? read_pending(*text) : std::nullopt;
      // The limit itself counts as expired: made at 1000, a record goes at 1900, not at 1899.
      // Files ending in ".taken" are judged by the same rule, so claims left behind by a stopped
      // process get cleared too.
      if (!record || age(*record, now) >= kUploadLifetime) {
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
      }
    }
  }

  const Pending record{std::string(client), std::string(name), folder, now};
  // The hash covers the whole token, prefix included. claim_upload() hashes the token in lower
  // case, so the token made above must be in lower case already.
  const auto file = folder_path / (pemrik_core::hash::sha256_hex(token) + ".json");
  auto fd = pemrik_core::files::create_new(file, pemrik_core::files::Privacy::Private);
  if (!fd) return pemrik_core::fail(fd.error());
  if (auto written = pemrik_core::files::write_all(fd->get(), pending_json(record)); !written) {
    (void)fd->close();  // the record goes anyway
    std::filesystem::remove(file, failed);
    return pemrik_core::fail(written.error());
  }
  // Some write errors show up only on closing, so the link is returned only after this succeeds.
  if (!fd->close()) return pemrik_core::fail(pemrik_core::Error::from_errno(errno));

  std::string_view prefix = base;
  while (prefix.ends_with('/')) prefix.remove_suffix(1);
  return std::string(prefix) + "/upload/" + token;
}

void ClaimedUpload::release() {
  // An empty path means nothing is owned: after a release, a give-back or a move. That makes
  // repeated calls and the destructor harmless.
  if (file_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
  file_.clear();
}

void ClaimedUpload::give_back() {
  if (file_.empty()) return;
  // If the record can't be moved back, it is deleted and the token is spent. Otherwise it keeps
  // its old `made`, so giving it back doesn't lengthen its life.
  if (::rename(file_.c_str(), unclaimed_.c_str()) != 0) release();
  file_.clear();
}

std::optional<ClaimedUpload> claim_upload(const std::filesystem::path& root, std::string_view token) {
  if (!well_formed(token)) return std::nullopt;
  std::string lower(token);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto digest = pemrik_core::hash::sha256_hex(lower);
  const auto file = store(root) / (digest + ".json");
  // Moving the record aside is the claim: of two requests with one token only one rename
  // succeeds. The moved file ends in ".taken", which no token's record name can.
  const auto taken = store(root) / (digest + "." + http::random_hex(8) + ".taken");
  // Fails alike for an unknown token, a spent one and one that another request has just claimed.
  if (::rename(file.c_str(), taken.c_str()) != 0) return std::nullopt;
  auto text = read_file(taken);
  auto record = text ? read_pending(*text) : std::nullopt;
  // Checked only after the move, so no other request can claim the record between the check and
  // its removal.
  if (!record || (!clock_broken() && age(*record, upload_clock_now()) >= kUploadLifetime)) {
    std::error_code ignored;
    std::filesystem::remove(taken, ignored);
    return std::nullopt;
  }
  // From here the ClaimedUpload owns the moved file and deletes it when dropped, unless
  // give_back() is called first.
  return std::optional<ClaimedUpload>(std::in_place, std::move(*record), taken, file);
}

std::optional<Pending> take_upload(const std::filesystem::path& root, std::string_view token) {
  auto claim = claim_upload(root, token);
  if (!claim) return std::nullopt;
  // Copied, because the claim that holds the record ends with this function.
  Pending record = claim->record();
  claim->release();
  return record;
}

}  // namespace pemrik_mcp::files
