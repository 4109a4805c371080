// The command table the front end calls through: its 162 commands with their arguments as
// the page sends them, and exact routing by name.
#include "pemrik_desktop/bodies.hpp"
#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace pemrik_desktop {
namespace {

// Writes a command in the notation of kTable so the two can be compared as plain text. Any change
// to the spacing or punctuation here has to be made in all the rows of kTable as well.
std::string row(const Command& command) {
  // The colon is written even when no arguments follow, so a command without any ends right after
  // it, as in "drive_status task files:".
  std::string text = command.name + " " + std::string(to_string(command.answered)) + " " + std::string(to_string(command.area)) + ":";
  for (std::size_t i = 0; i < command.args.size(); ++i) {
    const auto& arg = command.args[i];
    // The first argument follows the colon after a space and later ones after "; ". The question
    // mark belongs to the type, not the key: read_text gives "read_text task files: path text;
    // offset u64?; limit u64?".
    text += (i == 0 ? " " : "; ") + arg.key + " " + std::string(to_string(arg.type)) + (arg.optional ? "?" : "");
  }
  return text;
}

// The contract with the front end: each command's name, how it is answered, its area, and
// each argument's key, type and whether it may be left out ("?"). Commands are only ever
// added to it.
const std::vector<std::string> kTable = {
      "set_mode task files: paths text[]; mode mode",
      "storage_modes task files: scope text; totals bool?",
      "modes_of task files: paths text[]",
      "storage_status task files:",
      "move_to_cloud task files: choice cloud_choice?",
      "move_to_mac task files: deleteCloud bool?",
      "sync_cloud_now task files:",
      "storage_recovery_key task files:",
      "export_drive task files: passphrase text",
      "import_drive task files: passphrase text",
      "restore_cloud task files: recoveryKey text; choice cloud_choice?",
      "add_device task files: deviceName text",
      "setup_cloud task files: choice cloud_choice; code text; recovery bool; deviceName text; welcome bool",
      "drive_status task files:",
      "create_drive task files: wholeComputer bool?; photos bool?",
      "reading_status task files:",
      "reading_mode task files: enabled bool; photos bool?",
      "reading_exclusions task files: exclusions text[]",
      "reading_scan inline files:",
      "list task files: path text",
      "read_text task files: path text; offset u64?; limit u64?",
      "details task files: path text",
      "search_drive task files: query text; vaults text[]?; includeArchive bool?",
      "open_original task files: path text",
      "originals_status task files:",
      "optimize_originals task files: optimize bool; limitBytes u64",
      "keep_on_mac task files: path text; keep bool",
      "prepare_original task files: path text",
      "photo_preview task files: path text",
      "reveal task files: path text",
      "rename_item task files: path text; name text",
      "move_items task files: paths text[]; to text",
      "copy_items task files: paths text[]; to text",
      "trash_items task files: paths text[]",
      "new_folder task files: parent text",
      "add_from_computer task files: files text[]; to text",
      "copy_to_clipboard task files: paths text[]",
      "paste_files task files: to text; cut text[]",
      "create_album task files: folder text; name text; paths text[]",
      "album_add task files: path text; paths text[]",
      "album_remove task files: path text; paths text[]",
      "album_download task files: path text",
      "file_access task files: path text",
      "preview_bytes task files: path text",
      "list_apps task ai:",
      "add_app task ai: name text",
      "set_vault_access task ai: app text; vault text; access text",
      "revoke_app task ai: app text",
      "remove_app task ai: app text",
      "vault_details task ai:",
      "update_vault task ai: id text; name text; icon text; description text; isolated bool",
      "create_vault task ai: name text; icon text; description text; isolated bool",
      "app_activity task ai: app text?; limit u64",
      "app_setup inline ai: app text",
      "desktop_link inline ai: app text",
      "connect_desktop inline ai: app text",
      "disconnect_desktop inline ai: app text",
      "list_features inline ai:",
      "set_feature task ai: name text; value text",
      "speech_status inline ai:",
      "ask_speech task ai:",
      "open_speech_settings inline ai:",
      "web_status task ai:",
      "set_web_access task ai: on bool",
      "set_ngrok_token task ai: token text",
      "web_link task ai: app text",
      "reset_web_link task ai: app text",
      "copy_text inline files: text text",
      "pick_folder task files: title text?",
      "pick_export task connections: name text; extensions text[]",
      "connectors inline connections:",
      "import_data task connections: connector text; source text; vault text; account text?",
      "open_link inline files: url text",
      "ai_status task ai:",
      "list_models task ai:",
      "set_endpoint_key inline ai: name text; key text",
      "set_endpoint_url inline ai: name text; url text",
      "service_models task ai: name text",
      "add_custom_model inline ai: endpoint text; model text; name text?; contextWindow u64?; tools bool?",
      "remove_custom_model inline ai: id text",
      "remove_endpoint inline ai: name text",
      "set_default_model task ai: id text",
      "claude_code_status task ai:",
      "claude_code_sign_in inline ai:",
      "set_ai_key inline ai: key text",
      "forget_ai_key inline ai:",
      "set_ai_model inline ai: model text",
      "chatgpt_sign_in task ai: allowPlan bool?",
      "chatgpt_sign_out task ai:",
      "chatgpt_models task ai:",
      "account_status task ai:",
      "account_sign_up task ai: name text; email text; password text",
      "account_sign_in task ai: email text; password text",
      "account_sign_out task ai:",
      "set_ai_provider inline ai: provider text",
      "set_chatgpt_model inline ai: model text; name text",
      "ask_ai task ai: question text; vaults text[]; history exchange[]",
      "chat_list task ai:",
      "chat_load task ai: id text",
      "chat_send task ai: chatId text?; parentId text?; text text; vaults text[]; model text?; includeArchive bool?; photo attached_photo?",
      "chat_find_person task ai: chatId text?; parentId text?; image text?; name text?; face u64?; vaults text[]; includeArchive bool?",
      "read_picked_image task ai: path text",
      "chat_regenerate task ai: chatId text; userId text; model text?; includeArchive bool?; vaults text[]?",
      "chat_edit task ai: chatId text; messageId text; text text; includeArchive bool?; vaults text[]?",
      "chat_stop inline ai: chatId text",
      "chat_show task ai: chatId text; messageId text",
      "chat_rename task ai: chatId text; title text",
      "chat_delete task ai: chatId text",
      "chat_approve inline ai: chatId text; requestId text; allow bool",
      "face_status task files:",
      "set_face_search task files: on bool",
      "delete_face_data task files:",
      "detect_faces task files: image text",
      "find_person task files: image text; face u64?",
      "find_person_named task files: name text",
      "name_person task files: name text; faceIds text[]",
      "rename_person task files: old text; new text",
      "forget_person task files: name text",
      "list_people task files:",
      "activity task ai: filter activity_filter; before text?; limit u64",
      "google_status inline connections:",
      "set_google_client inline connections: clientId text; clientSecret text",
      "connect_google task connections: vault text; services text[]; since text?; fullCopy bool?",
      "cancel_sign_in inline connections:",
      "set_spotify_client inline connections: clientId text",
      "connect_spotify task connections: vault text; services text[]?",
      "connect_github task connections: vault text; token text; services text[]?",
      "set_telegram_app inline connections: apiId i32; apiHash text",
      "telegram_send_code task connections: phone text",
      "telegram_code task connections: code text",
      "telegram_password task connections: password text",
      "telegram_cancel task connections:",
      "connect_telegram task connections: vault text; services text[]",
      "linkedin_open task connections:",
      "linkedin_signed_in task connections:",
      "connect_linkedin task connections: vault text; live bool",
      "linkedin_show_archive task connections:",
      "linkedin_close task connections:",
      "sync_now task connections: account text?",
      "disconnect_account task connections: account text",
      "connection_details task connections:",
      "pause_connection task connections: account text; paused bool",
      "move_connection task connections: account text; vault text",
      "disconnect_connection task connections: account text; deleteData bool",
      "add_vault task ai: name text",
      "delete_vault task ai: id text",
      "set_slack_client inline connections: clientId text; clientSecret text?",
      "set_live task connections: account text; live text[]; recentDays u32?; removeCopy bool",
      "connect_notion task connections: vault text",
      "connect_slack task connections: vault text",
      "links task connections:",
      "installed_browsers inline connections:",
      "link_folder task connections: source text; vault text",
      "link_browser task connections: browser text; vault text",
      "unlink task connections: path text",
      "encryption_status inline files:",
      "encrypt_drive task files:",
      "unlock_drive task files: recoveryKey text?",
      "lock_drive task files:",
      "connect_whatsapp task connections: vault text; services text[]",
      "whatsapp_status task connections:",
      "set_whatsapp_folder task connections: folder text",
};

// Checks the table in two ways: row by row against kTable, then by totals and lookups that don't
// depend on the text form.
TEST(CommandTable, HoldsEveryCommandWithItsArgumentsAsThePageSendsThem) {
  std::vector<std::string> rows;
  for (const auto& command : commands()) rows.push_back(row(command));
  // Vectors compare in order, so a new command needs its row in kTable at the same position it has
  // in commands(), not just somewhere in the list. The order of a command's arguments counts too,
  // as they are part of the row.
  EXPECT_EQ(rows, kTable);

  std::map<Area, int> per_area;
  // The totals are written out by hand below, so adding a command means updating its row, the
  // overall count, its area's count and, if it is answered inline, that count as well.
  int inline_count = 0;
  for (const auto& command : commands()) {
    // A missing area starts at zero, as std::map value-initializes an int on first access.
    ++per_area[command.area];
    // The comparison is a bool and adds 1 for an inline command, 0 for a task.
    inline_count += command.answered == Answered::Inline;
    // Compares addresses, not contents: the lookup must hand back the entry inside commands()
    // itself. This also rules out duplicate names, since one returned pointer can't equal the
    // addresses of two entries.
    EXPECT_EQ(find_command(command.name), &command);
  }
  EXPECT_EQ(commands().size(), 162u);
  // The other 130 commands are answered as tasks.
  EXPECT_EQ(inline_count, 32);
  EXPECT_EQ(per_area[Area::Ai], 62);
  EXPECT_EQ(per_area[Area::Files], 61);
  // The three areas add up to the whole table: 62 + 61 + 39 = 162. A command filed under another
  // area would keep the total right but upset two of these counts.
  EXPECT_EQ(per_area[Area::Connections], 39);
}

// Guards against the command list built into the program drifting from the list on disk. The path
// comes from a macro that has to be defined when this test is compiled.
TEST(CommandTable, TheBuildCarriesTheListAsWritten) {
  // Opened in binary mode so line endings reach the comparison unchanged on every platform. If the
  // file can't be opened, the text below is simply empty and the comparison reports the
  // difference.
  std::ifstream file(PEMRIK_COMMAND_TABLE, std::ios::binary);
  // Stream buffer iterators read raw characters, where istream_iterator would skip whitespace. The
  // braces matter too: with parentheses this line could be parsed as the declaration of a
  // function.
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The whole text has to match, down to indentation and the final newline, so reformatting the
  // list on disk counts as a change until the program is rebuilt with it.
  EXPECT_EQ(command_table_json(), text);
}

// Covers the registry that pairs command names with the code that runs them: which names the full
// set holds, and which registrations are refused.
TEST(CommandTable, BodiesRegisterOnlyUnderNamesOfTheTable) {
  // The names come back in byte order, not table order, which is why chat_stop stands before
  // chatgpt_models: an underscore sorts below the letter g. The list has 162 entries, as many as
  // the table, so each command has a body. A new command needs its name here too, at its sorted
  // place.
  EXPECT_EQ(all_bodies().names(),
            (std::vector<std::string>{"account_sign_in", "account_sign_out", "account_sign_up", "account_status",
                                      "activity", "add_app", "add_custom_model", "add_device", "add_from_computer",
                                      "add_vault", "ai_status", "album_add", "album_download", "album_remove",
                                      "app_activity", "app_setup", "ask_ai", "ask_speech", "cancel_sign_in",
                                      "chat_approve", "chat_delete", "chat_edit", "chat_find_person", "chat_list",
                                      "chat_load", "chat_regenerate", "chat_rename", "chat_send", "chat_show",
                                      "chat_stop", "chatgpt_models", "chatgpt_sign_in", "chatgpt_sign_out",
                                      "claude_code_sign_in", "claude_code_status", "connect_desktop",
                                      "connect_github", "connect_google", "connect_linkedin", "connect_notion",
                                      "connect_slack", "connect_spotify", "connect_telegram", "connect_whatsapp",
                                      "connection_details", "connectors", "copy_items", "copy_text",
                                      "copy_to_clipboard", "create_album", "create_drive", "create_vault",
                                      "delete_face_data", "delete_vault", "desktop_link", "details", "detect_faces",
                                      "disconnect_account", "disconnect_connection", "disconnect_desktop",
                                      "drive_status", "encrypt_drive", "encryption_status", "export_drive",
                                      "face_status", "file_access", "find_person", "find_person_named",
                                      "forget_ai_key", "forget_person", "google_status", "import_data",
                                      "import_drive", "installed_browsers", "keep_on_mac", "link_browser",
                                      "link_folder", "linkedin_close", "linkedin_open", "linkedin_show_archive",
                                      "linkedin_signed_in", "links", "list", "list_apps", "list_features",
                                      "list_models", "list_people", "lock_drive", "modes_of", "move_connection",
                                      "move_items", "move_to_cloud", "move_to_mac", "name_person", "new_folder",
                                      "open_link", "open_original", "open_speech_settings", "optimize_originals",
                                      "originals_status", "paste_files", "pause_connection", "photo_preview",
                                      "pick_export", "pick_folder", "prepare_original", "preview_bytes",
                                      "read_picked_image", "read_text", "reading_exclusions", "reading_mode",
                                      "reading_scan", "reading_status", "remove_app", "remove_custom_model",
                                      "remove_endpoint", "rename_item", "rename_person", "reset_web_link",
                                      "restore_cloud", "reveal", "revoke_app", "search_drive", "service_models",
                                      "set_ai_key", "set_ai_model", "set_ai_provider", "set_chatgpt_model",
                                      "set_default_model", "set_endpoint_key", "set_endpoint_url", "set_face_search",
                                      "set_feature", "set_google_client", "set_live", "set_mode", "set_ngrok_token",
                                      "set_slack_client", "set_spotify_client", "set_telegram_app",
                                      "set_vault_access", "set_web_access", "set_whatsapp_folder", "setup_cloud", "speech_status",
                                      "storage_modes", "storage_recovery_key", "storage_status", "sync_cloud_now",
                                      "sync_now", "telegram_cancel", "telegram_code", "telegram_password",
                                      "telegram_send_code", "trash_items", "unlink", "unlock_drive", "update_vault",
                                      "vault_details", "web_link", "web_status", "whatsapp_status"}));
  // A separate, empty registry, so the refusals below don't depend on what the full set already
  // holds.
  Bodies bodies;
  // Differs from a real command only in its capital letter. The name is checked when it is
  // registered, so a misspelled one fails right there instead of leaving a body that no call can
  // reach.
  EXPECT_THROW(bodies.add("List", {}), std::logic_error);
  // An empty body is enough here, because registering doesn't run it.
  bodies.add("list", {});
  // A second body under the same name is refused and doesn't replace the first, so two groups
  // can't claim one command and leave the winner to the order of registration.
  EXPECT_THROW(bodies.add("list", {}), std::logic_error);
  // The registration names the file of the call, not its own.
  EXPECT_EQ(bodies.defined_in("list"), __FILE__);
  // A valid command, but one this registry was never given. The answer is an empty path, not an
  // exception, so a caller has to check for it.
  EXPECT_EQ(bodies.defined_in("lock_drive"), "");
}

// A group's file holds commands of one area, in that area's folder: commands/<area>/.
TEST(CommandTable, EveryBodySitsInItsCommandsAreaFolder) {
  const Bodies bodies = all_bodies();
  // Walks the registered names rather than the table, as only a registered body has a file to
  // check.
  for (const std::string& name : bodies.names()) {
    // The lookup result is used without a null check. That holds because add refuses names outside
    // the table, so any name in the registry can be found there.
    const std::string area(to_string(find_command(name)->area));
    const std::filesystem::path file(bodies.defined_in(name));
    // For a body defined in commands/files/x.cpp this is commands/files: its last part is compared
    // with the area, and the last part of its parent with "commands".
    const std::filesystem::path folder = file.parent_path();
    // Only the two folders nearest the file are looked at, so it doesn't matter whether the
    // compiler recorded an absolute or a relative path. A file one level deeper, such as
    // commands/files/more/x.cpp, fails, because its nearest folder is then "more". This is an
    // EXPECT, so one run lists each misplaced body.
    EXPECT_TRUE(folder.filename() == area && folder.parent_path().filename() == "commands")
        << "the body of " << name << " (area " << area << ") is defined in " << file.string() << ", outside commands/" << area << "/";
  }
}

// Sends near misses of a real name through the whole call path, then the real name, to show that
// nothing is trimmed, case-folded or completed on the way.
TEST(Routing, NamesMatchByteForByte) {
  testing::Harness harness;
  // Wrong case, a space after or before, a prefix, a longer unknown name, no name, and "list" with
  // a zero byte at its end. The explicit length 5 keeps that byte; without it the string would
  // stop at four characters and be the real command.
  for (const std::string& name : std::vector<std::string>{"List", "list ", " list", "lis", "abcdefghijklmnopqrstuv", "", std::string("list\0", 5)}) {
    // The arguments are the ones list accepts, so a refusal here can only be about the name.
    auto called = harness.call(name, R"({"path": "/"})");
    // The message repeats the name exactly as it was sent, spaces and the zero byte included.
    // Comparing the whole answer also shows that the name wasn't tidied up before it was reported.
    EXPECT_EQ(called.answer, Answer::error("Command " + name + " not found")) << name;
    // An unknown name has no entry that says how to answer it, so the error is given during the
    // call itself and not later, as a task's answer may be.
    EXPECT_TRUE(called.before_return);
  }
  // A name that isn't UTF-8 is named with the bytes mended.
  EXPECT_EQ(harness.call("li\xffst").answer, Answer::error("Command li\xef\xbf\xbdst not found"));
  // The real one reaches its command.
  const Answer top = harness.call("list", R"({"path": "/"})").answer;
  // Only the start of the listing is compared, enough to prove that the command ran and read the
  // harness's drive. What follows the first entry can change without breaking a test about
  // routing, but that entry has to stay /persona.
  EXPECT_TRUE(top.ok() && top.body.starts_with("[{\"path\":\"/persona\"")) << top.body;
}

}  // namespace
}  // namespace pemrik_desktop
