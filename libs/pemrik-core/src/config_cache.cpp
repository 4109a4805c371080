/*
 * Hands out one shared, immutable value per settings file, parsing only when the file's bytes
 * differ from the kept text. The kept map is guarded by parsed_lock, which is let go during the
 * UTF-8 check and the parse, so two callers may parse the same new text and the later one's value
 * then replaces the other's.
 */
#include "pemrik_core/config_cache.hpp"

#include "pemrik_core/files.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

namespace pemrik_core::config {
namespace {

// The last settings text parsed for each settings file, with its value.
struct Parsed {
  std::string text;
  std::shared_ptr<const Config> settings;
};
constexpr std::size_t kFilesKept = 16;
std::mutex parsed_lock;
std::unordered_map<std::string, Parsed>& parsed() {
  static std::unordered_map<std::string, Parsed> kept;
  return kept;
}

}  // namespace

Result<std::shared_ptr<const Config>> shared_settings(const Drive& drive) {
  const std::filesystem::path file = drive.config_file();
  auto text = files::read_whole(file);
  if (!text) return fail(text.error());
  if (!*text) return fail(Error::from_errno(ENOENT));
  {
    std::lock_guard guard(parsed_lock);
    if (auto known = parsed().find(file.native()); known != parsed().end() && known->second.text == **text)
      return known->second.settings;
  }
  if (error::valid_utf8(**text) != **text) return fail(Error::io("the settings file is not valid UTF-8"));
  auto value = Config::parse(**text);
  if (!value) return fail(value.error());  // a refused text is parsed again next time
  auto settings = std::make_shared<const Config>(std::move(*value));
  std::lock_guard guard(parsed_lock);
  auto& kept = parsed();
  // With 16 files kept, a 17th path empties the map first; values already handed out live on
  // through their shared pointers.
  if (kept.size() >= kFilesKept && !kept.contains(file.native())) kept.clear();
  kept.insert_or_assign(file.native(), Parsed{std::move(**text), settings});
  return settings;
}

}  // namespace pemrik_core::config
