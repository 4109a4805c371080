/*
 * Creates, saves, reads back and removes the folder and database key that make up one Telegram
 * session. new_session makes both, saved_text turns them into JSON, and restore goes the other way
 * through read_saved before it checks that the folder still exists. A folder name is joined onto
 * the sessions root as a path, so both reading and removing first hold it to a strict form. Saved
 * text that is refused gives the same Expired error whatever was wrong with it.
 */
#include "pemrik_sync/telegram/session.hpp"

#include "pemrik_core/hash.hpp"
#include "pemrik_core/user_folders.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <set>
#include <system_error>

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;

Error expired() { return error::Expired{"Telegram"}; }

// The exact length and alphabet rule out an empty name, separators and dots, so a name that passes
// is a direct child of the sessions root.
bool is_folder_name(std::string_view name) {
  if (name.size() != 32) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Standard padded Base64, refused unless it is exactly right.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  // EVP_DecodeBlock counts padding as zero bytes: a 32-byte key is 44 characters, decodes to 33
  // bytes and loses one for its single "=".
  out.resize(static_cast<std::size_t>(written) - padding);
  // Encoding again and comparing refuses text that decodes but isn't the canonical spelling, such
  // as one with white space at its ends or stray bits in its last digit.
  if (pemrik_core::hash::base64(out) != text) return std::nullopt;
  return out;
}

}  // namespace

std::filesystem::path sessions_root() {
  const auto data = pemrik_core::user_folders::data();
  return (data ? *data : std::filesystem::temp_directory_path() / "Pemrik") / "telegram";
}

std::filesystem::path folder_of(const StoredSession& session) { return sessions_root() / session.folder; }

std::string saved_text(const StoredSession& session) {
  json saved = json::object();
  saved["td"] = 1;
  saved["folder"] = session.folder;
  // Raw key bytes are rarely valid UTF-8, which dump() would throw on, so they go in as Base64.
  saved["key"] = pemrik_core::hash::base64(session.key);
  return saved.dump();
}

Result<StoredSession> read_saved(std::string_view text) {
  // Repeated members are refused: the parser's callback counts the top level's keys.
  std::multiset<std::string> keys;
  json parsed;
  try {
    parsed = json::parse(text, [&](int level, json::parse_event_t event, json& value) {
      if (event == json::parse_event_t::key && level == 1) keys.insert(value.get<std::string>());
      return true;
    });
  } catch (const json::exception&) {
    return fail(expired());
  }
  if (!parsed.is_object()) return fail(expired());
  for (const char* member : {"td", "folder", "key"}) {
    // Members besides these three are ignored. With each known to be there, operator[] below finds
    // it rather than inserting a null.
    if (keys.count(member) != 1) return fail(expired());
  }
  const auto& td = parsed["td"];
  const auto& folder = parsed["folder"];
  const auto& key = parsed["key"];
  if (!td.is_number_integer() || td.get<std::int64_t>() != 1 || !folder.is_string() || !key.is_string()) {
    return fail(expired());
  }
  if (!is_folder_name(folder.get<std::string>())) return fail(expired());
  auto bytes = decode_base64(key.get<std::string>());
  if (!bytes || bytes->size() != 32) return fail(expired());
  return StoredSession{folder.get<std::string>(), std::move(*bytes)};
}

Result<StoredSession> restore(std::string_view text) {
  auto session = read_saved(text);
  if (!session) return session;
  std::error_code ec;
  // A failed lookup also gives false, so a folder that can't be examined counts as expired too.
  if (!std::filesystem::is_directory(folder_of(*session), ec)) return fail(expired());
  return session;
}

Result<StoredSession> new_session() {
  // The first 32 bytes are the key and the other 16 the folder name, at two digits a byte: 0xA7
  // gives "a7".
  unsigned char random[48];
  if (RAND_bytes(random, sizeof random) != 1) return fail(error::Service{"couldn't make a Telegram session key"});
  StoredSession session;
  session.key.assign(reinterpret_cast<const char*>(random), 32);
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 32; i < 48; ++i) {
    session.folder += kHex[random[i] >> 4];
    session.folder += kHex[random[i] & 15];
  }
  const auto root = sessions_root();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) return fail(Error::io(ec));
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
  const auto folder = folder_of(session);
  // create_directory returns false without an error when the folder exists already. That becomes
  // EEXIST, so a new session can't take over another's folder.
  if (!std::filesystem::create_directory(folder, ec)) return fail(ec ? Error::io(ec) : Error::from_errno(EEXIST));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  if (ec) return fail(Error::io(ec));
  return session;
}

void remove_session(const StoredSession& session) {
  // With an empty name folder_of would be the sessions root itself, and remove_all would take
  // every session with it.
  if (!is_folder_name(session.folder)) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_of(session), ec);
}

}  // namespace pemrik_sync::telegram::client
