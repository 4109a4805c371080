// A Telegram session as Pemrik keeps it: TDLib's own encrypted database in a private folder
// under the user's data folder, and in the keychain item "telegram:{account}" the folder's
// name and its 32-byte database key. The sign-in makes one, the sync and the sign-out open
// it, a disconnect or a sign-in that did not finish removes it. Nothing of it is in a drive.
#pragma once

#include "pemrik_sync/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace pemrik_sync::telegram::client {

struct StoredSession {
  std::string folder;  // 32 lower-case hexadecimal digits
  std::string key;     // 32 bytes
};

// "telegram" in the program's data folder, "$XDG_DATA_HOME/Pemrik" (else ~/.local/share/Pemrik).
std::filesystem::path sessions_root();
std::filesystem::path folder_of(const StoredSession& session);

// The keychain text: {"td":1,"folder":"…","key":"<Base64>"}.
std::string saved_text(const StoredSession& session);

// The session the keychain text names; anything but that text of an existing folder is
// Expired for "Telegram".
Result<StoredSession> restore(std::string_view text);

// The same checks without the folder, for the fuzzer and the tests.
Result<StoredSession> read_saved(std::string_view text);

// A new folder (0700) with a fresh random name and key.
Result<StoredSession> new_session();

// Removes the session's folder; nothing when it is gone already.
void remove_session(const StoredSession& session);

}  // namespace pemrik_sync::telegram::client
