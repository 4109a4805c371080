/*
 * Links the Claude and Codex apps to this program by putting a `pemrik` server entry into the
 * app's own settings file, and takes it out again. An app id maps to a `Kind`, which picks the
 * file's path and format: JSON for Claude, TOML for Codex. `connect` and `disconnect` read and
 * check the file, build the new text and hand it to `write_with_backup`. They then report through
 * `status`, which reads the file anew, so the result shows what is really on disk. Nothing is
 * remembered between calls: the settings file is the record.
 */
#include "pemrik_desktop/commands/ai/connect.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/config/toml.hpp"

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <variant>

namespace pemrik_desktop::connect {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Constants {
  std::string_view app_name;
  std::string_view download_url;
};

// Whatever isn't Claude gets the second pair, so a new `Kind` needs a case of its own here.
Constants constants(Kind kind) {
  if (kind == Kind::Claude) return {"Claude", "https://claude.ai/download"};
  return {"ChatGPT", "https://github.com/openai/codex"};
}

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset, so the caller goes on to its next choice.
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home() {
  if (auto given = env_path("HOME")) return given;
  // The user database stands in when `HOME` isn't set. The path is copied at once, because
  // `getpwuid` returns storage that a later call may overwrite.
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir) return fs::path(user->pw_dir);
  return std::nullopt;
}

bool any_entry(const fs::path& path) {
  std::error_code failed;
  // Looks at the entry itself without following links, so a link whose target is gone still counts
  // as present. An entry that can't be examined counts as absent.
  return fs::symlink_status(path, failed).type() != fs::file_type::not_found && !failed;
}

// A program of that name in a folder of PATH that this user may run.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view folders(path);
  while (true) {
    auto end = folders.find(':');
    auto folder = folders.substr(0, end);
    // `/a::/b` splits into `/a`, an empty part and `/b`. The empty part is passed over, though a
    // shell would read it as the current folder.
    if (!folder.empty()) {
      auto candidate = fs::path(folder) / program;
      std::error_code failed;
      // A folder can carry the execute permission too, so the type is checked as well as the
      // access.
      if (fs::is_regular_file(candidate, failed) && access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (end == std::string_view::npos) return false;
    folders.remove_prefix(end + 1);
  }
}

// A desktop entry of that file name in the folders the desktop reads them from.
bool has_desktop_entry(std::initializer_list<std::string_view> names) {
  std::vector<fs::path> folders;
  // `XDG_DATA_HOME` takes the place of the folder under home; the two aren't both searched.
  if (auto data = env_path("XDG_DATA_HOME")) folders.push_back(*data / "applications");
  else if (auto user = home()) folders.push_back(*user / ".local/share/applications");
  std::string dirs = std::getenv("XDG_DATA_DIRS") && *std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS")
                                                                                       : "/usr/local/share:/usr/share";
  std::stringstream split(dirs);
  for (std::string dir; std::getline(split, dir, ':');)
    if (!dir.empty()) folders.push_back(fs::path(dir) / "applications");
  for (const auto& folder : folders)
    for (auto name : names)
      if (any_entry(folder / name)) return true;
  return false;
}

bool installed(Kind kind) {
  // Codex is looked for as a command alone. Claude may also show up as a desktop entry, under two
  // spellings because file names can differ by case.
  if (kind == Kind::Codex) return on_path("codex");
  return on_path("claude-desktop") || has_desktop_entry({"claude-desktop.desktop", "Claude.desktop"});
}

// Return this before anything is written: the sentence tells the user that the file wasn't
// changed.
std::string couldnt_read(const fs::path& path) {
  return "Pemrik didn't change " + path.string() + " because it couldn't read it. Fix or remove that file, then try again.";
}

// The file's text; none when it doesn't exist; the system's message on any other failure.
std::expected<std::optional<std::string>, std::string> read_text(const fs::path& path) {
  std::error_code failed;
  auto type = fs::status(path, failed).type();
  // Tested before `failed`, since a missing file may set the error code as well, and a missing
  // file isn't an error here.
  if (type == fs::file_type::not_found) return std::nullopt;
  if (failed) return std::unexpected(failed.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  return text.str();
}

// None (no file, or only white space), the value, or the failure's sentence.
using JsonRead = std::variant<std::monostate, json, std::string>;

JsonRead read_json(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return text.error();
  // A blank file is treated like a missing one, so `connect_claude` can start from an empty object
  // instead of refusing it.
  if (!*text || (*text)->find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::monostate{};
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, which the
  // next line tests.
  auto value = json::parse(**text, nullptr, false);
  if (value.is_discarded()) return couldnt_read(path);
  return value;
}

std::optional<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// `runs_pemrik_for` recognises an entry by the `--drive` and `--client` pairs written here, so the
// two must change together.
std::vector<std::string> entry_args(std::string_view app, const Program& program) {
  return {"mcp", "--drive", program.drive.string(), "--client", std::string(app)};
}

// Used for TOML strings as well, since TOML's double-quoted strings read the escapes that JSON
// writes: `a"b` becomes `"a\"b"`. Bytes that aren't UTF-8 are replaced instead of throwing.
std::string json_literal(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string pretty(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code failed;
  // Asks the file system first, so a link and its target count as the same file. If that fails,
  // for example because a path doesn't exist, the spellings are compared, and `/a/./b` still
  // equals `/a/b`.
  if (fs::equivalent(a, b, failed)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// The entry's command and args as the app's settings file holds them; none when there is no entry.
struct Entry {
  // None when the entry has no text command; such an entry doesn't count as connected.
  std::optional<std::string> command;
  std::vector<std::string> args;
};

std::optional<Entry> claude_entry(const fs::path& path) {
  auto read = read_json(path);
  const json* root = std::get_if<json>(&read);
  // A missing file and an unreadable one both give no entry here. `connect` and `disconnect` read
  // the file again and report the failure themselves.
  if (!root) return std::nullopt;
  // The checks go level by level before indexing, because `[]` on a constant JSON object must not
  // be used with a missing key.
  const json* pemrik = root->is_object() && root->contains("mcpServers") && (*root)["mcpServers"].is_object() &&
                               (*root)["mcpServers"].contains("pemrik")
                           ? &(*root)["mcpServers"]["pemrik"]
                           : nullptr;
  if (!pemrik || !pemrik->is_object()) return std::nullopt;
  Entry entry;
  if (pemrik->contains("command") && (*pemrik)["command"].is_string()) entry.command = (*pemrik)["command"].get<std::string>();
  if (pemrik->contains("args") && (*pemrik)["args"].is_array())
    for (const auto& item : (*pemrik)["args"])
      if (item.is_string()) entry.args.push_back(item.get<std::string>());
  return entry;
}

std::optional<Entry> codex_entry(const fs::path& path) {
  auto text = read_text(path);
  if (!text || !*text) return std::nullopt;
  auto root = parse_toml(**text);
  if (!root) return std::nullopt;
  // Indexing a missing key gives an empty view instead of failing, so the one `is_table` test
  // covers both levels.
  auto pemrik = (*root)["mcp_servers"]["pemrik"];
  if (!pemrik.is_table()) return std::nullopt;
  Entry entry;
  if (auto command = pemrik["command"].value<std::string>()) entry.command = *command;
  if (const auto* args = pemrik["args"].as_array())
    for (const auto& item : *args)
      if (auto word = item.value<std::string>()) entry.args.push_back(*word);
  return entry;
}

// The dotted key of a table header ("[a.\"b\"]", "[[a.b]] # note"), unquoted; none when it
// isn't one this reader understands.
std::optional<std::vector<std::string>> header_key(std::string_view line) {
  // Skips the opening brackets, then reads key parts divided by dots up to the first `]`.
  // `[mcp_servers."pemrik"] # note` gives `mcp_servers` and `pemrik`; what follows the bracket
  // isn't looked at.
  std::size_t at = 0;
  while (at < line.size() && line[at] == '[') ++at;
  std::vector<std::string> keys;
  auto skip_space = [&] {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  };
  while (true) {
    skip_space();
    if (at >= line.size()) return std::nullopt;
    std::string key;
    if (line[at] == '"' || line[at] == '\'') {
      char quote = line[at++];
      while (at < line.size() && line[at] != quote) {
        // A backslash escapes in double quotes alone; in single quotes it is an ordinary
        // character, as TOML has it.
        if (quote == '"' && line[at] == '\\' && at + 1 < line.size()) {
          // Other escapes aren't decoded: the two characters become one `\x01`, which is in
          // neither of the names that `ours` looks for.
          key += line[at + 1] == '"' || line[at + 1] == '\\' ? line[at + 1] : '\x01';
          at += 2;
          continue;
        }
        key += line[at++];
      }
      // The line ended inside the quotes, so this isn't a complete header.
      if (at >= line.size()) return std::nullopt;
      ++at;
    } else {
      // The cast matters: `isalnum` is undefined for a negative `char`, which a byte of a
      // non-ASCII letter can be.
      while (at < line.size() && (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_' || line[at] == '-'))
        key += line[at++];
      if (key.empty()) return std::nullopt;
    }
    keys.push_back(std::move(key));
    skip_space();
    // Space was skipped before the dot and is skipped again after it, so `[a . b]` reads like
    // `[a.b]`.
    if (at < line.size() && line[at] == '.') {
      ++at;
      continue;
    }
    if (at < line.size() && line[at] == ']') return keys;
    return std::nullopt;
  }
}

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

bool ours(std::string_view header) {
  // Tables below the entry belong to it, so `[mcp_servers.pemrik.env]` is ours.
  // `[mcp_servers.pemrik2]` has a different second key and isn't.
  if (auto keys = header_key(header)) return keys->size() >= 2 && (*keys)[0] == "mcp_servers" && (*keys)[1] == "pemrik";
  // For headers that `header_key` can't read, the bare text is compared. The dot at the end of the
  // prefix keeps names such as `mcp_servers.pemrik2` out.
  auto name = header;
  while (name.starts_with('[')) name.remove_prefix(1);
  while (name.ends_with(']')) name.remove_suffix(1);
  name = trim(name);
  return name == "mcp_servers.pemrik" || name.starts_with("mcp_servers.pemrik.");
}

std::expected<DesktopLink, std::string> status_after(std::string_view app, const Program& program) {
  auto link = status(app, program);
  if (!link) return std::unexpected("Couldn't read the app's settings.");
  return *link;
}

std::expected<void, std::string> connect_claude(const fs::path& path, std::string_view app, const Program& program) {
  auto read = read_json(path);
  if (const auto* failure = std::get_if<std::string>(&read)) return std::unexpected(*failure);
  json root = std::holds_alternative<json>(read) ? std::get<json>(read) : json::object();
  // Valid JSON of another shape, such as a list, is refused rather than replaced; the same goes
  // for `mcpServers` below.
  if (!root.is_object()) return std::unexpected(couldnt_read(path));
  if (!root.contains("mcpServers")) root["mcpServers"] = json::object();
  if (!root["mcpServers"].is_object()) return std::unexpected(couldnt_read(path));
  // Replaces an earlier `pemrik` entry as a whole and leaves the other servers' entries. The file
  // is then written from the parsed value, so its values stay but its layout and key order may
  // change.
  root["mcpServers"]["pemrik"] = {{"command", program.executable.string()}, {"args", entry_args(app, program)}};
  return write_with_backup(path, pretty(root) + "\n");
}

std::expected<void, std::string> connect_codex(const fs::path& path, std::string_view app, const Program& program) {
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  std::string before = text->value_or("");
  // Must come before the removal below, which works line by line and doesn't check the syntax.
  if (!before.empty() && !parse_toml(before)) return std::unexpected(couldnt_read(path));
  std::string after = without_pemrik(before);
  // `without_pemrik` ends its text with a line feed, so one more makes a blank line before the
  // entry. An empty file gets none.
  if (!after.empty()) after += "\n";
  std::string args;
  for (const auto& word : entry_args(app, program)) args += (args.empty() ? "" : ", ") + json_literal(word);
  // Goes at the very end, because a table header claims the keys that follow it up to the next
  // header.
  after += "[mcp_servers.pemrik]\ncommand = " + json_literal(program.executable.string()) + "\nargs = [" + args + "]\n";
  // Parses the finished text before it is written. If `pemrik` is also defined in a form the
  // line-by-line removal doesn't see, such as an inline table under `[mcp_servers]`, it would now
  // be defined twice, and the file is left as it was.
  try {
    (void)toml::parse(after);
  } catch (const toml::parse_error& error) {
    return std::unexpected("Couldn't add Pemrik to " + path.string() + ": " + std::string(error.description()));
  } catch (const std::exception& error) {
    return std::unexpected("Couldn't add Pemrik to " + path.string() + ": " + error.what());
  }
  return write_with_backup(path, after);
}

Answer desktop_link(Desktop& desktop, const Arguments& args) {
  auto exe = desktop.hooks().executable();
  if (!exe) return Answer::null();
  // An app without a known settings file gives null here, not an error.
  auto link = status(args.get<std::string>("app"), {*exe, desktop.state().root});
  return link ? Answer::value(to_json(*link)) : Answer::null();
}

// The drive's settings must still list the app; gives this program for it.
std::expected<Program, std::string> program_for(Desktop& desktop, std::string_view app) {
  auto drive = desktop.state().drive();
  if (!drive) return std::unexpected(drive.error());
  auto settings = drive->config();
  if (!settings) return std::unexpected(err(settings.error()));
  bool listed = false;
  for (const auto& client : settings->client) listed = listed || client.id == app;
  if (!listed) return std::unexpected("That app was removed.");
  auto exe = desktop.hooks().executable();
  if (!exe) return std::unexpected(exe.error());
  return Program{*exe, drive->root()};
}

Answer connect_desktop(Desktop& desktop, const Arguments& args) {
  const auto& app = args.get<std::string>("app");
  auto program = program_for(desktop, app);
  if (!program) return Answer::error(program.error());
  auto link = connect(app, *program);
  return link ? Answer::value(to_json(*link)) : Answer::error(link.error());
}

Answer disconnect_desktop(Desktop& desktop, const Arguments& args) {
  // Taking an entry out doesn't need the program's path, so a failed lookup goes on with an empty
  // one. The app needn't be listed in the drive's settings either, so this also works after it was
  // removed there.
  auto exe = desktop.hooks().executable();
  auto link = disconnect(args.get<std::string>("app"), {exe.value_or(fs::path()), desktop.state().root});
  return link ? Answer::value(to_json(*link)) : Answer::error(link.error());
}

Answer app_setup(Desktop& desktop, const Arguments& args) {
  const auto& app = args.get<std::string>("app");
  auto program = program_for(desktop, app);
  if (!program) return Answer::error(program.error());
  // The block goes out as one string with its line breaks, not as nested JSON.
  return json_answer({{"json", setup_block(app, *program)}});
}

}  // namespace

std::optional<Kind> desktop_for(std::string_view app) {
  if (app == "claude" || app == "claude-desktop") return Kind::Claude;
  if (app == "codex" || app == "chatgpt" || app == "chatgpt-desktop") return Kind::Codex;
  return std::nullopt;
}

std::optional<fs::path> config_path(Kind kind) {
  if (kind == Kind::Codex) {
    // `CODEX_HOME` stands for the `.codex` folder itself: `/x` gives `/x/config.toml`, while a
    // home of `/home/u` gives `/home/u/.codex/config.toml`.
    if (auto codex = env_path("CODEX_HOME")) return *codex / "config.toml";
    if (auto user = home()) return *user / ".codex" / "config.toml";
    return std::nullopt;
  }
  if (auto config = env_path("XDG_CONFIG_HOME")) return *config / "Claude" / "claude_desktop_config.json";
  if (auto user = home()) return *user / ".config" / "Claude" / "claude_desktop_config.json";
  return std::nullopt;
}

std::string to_json(const DesktopLink& link) {
  return json_text(nlohmann::ordered_json{{"app_name", link.app_name},
                                          {"installed", link.installed},
                                          {"connected", link.connected},
                                          {"config_path", link.config_path},
                                          {"download_url", link.download_url}});
}

bool runs_pemrik_for(const std::optional<std::string>& command, const std::vector<std::string>& args,
                     std::string_view app, const Program& program) {
  bool client = false, drive = false;
  // Looks at neighbouring pairs. In `mcp --drive /d --client codex`, position 1 settles the drive
  // and position 3 the client. Writing `i + 1 < size` rather than `i < size - 1` keeps an empty
  // list from wrapping round.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    client = client || (args[i] == "--client" && args[i + 1] == app);
    drive = drive || (args[i] == "--drive" && same_file(args[i + 1], program.drive));
  }
  // The command must still exist and be this very program. If the program has moved, the entry
  // counts as not connected, and connecting again writes the new path.
  return client && drive && command && any_entry(*command) && same_file(*command, program.executable);
}

// None means that the app id is unknown or no settings path can be worked out. An app that isn't
// installed or has no entry still gets a link, with those fields false.
std::optional<DesktopLink> status(std::string_view app, const Program& program) {
  auto kind = desktop_for(app);
  if (!kind) return std::nullopt;
  auto path = config_path(*kind);
  if (!path) return std::nullopt;
  auto entry = *kind == Kind::Claude ? claude_entry(*path) : codex_entry(*path);
  auto names = constants(*kind);
  return DesktopLink{std::string(names.app_name), installed(*kind),
                     entry && runs_pemrik_for(entry->command, entry->args, app, program), path->string(),
                     std::string(names.download_url)};
}

std::expected<DesktopLink, std::string> connect(std::string_view app, const Program& program) {
  auto kind = desktop_for(app);
  if (!kind) return std::unexpected("Pemrik can't connect this app by itself; copy the settings below instead.");
  auto path = config_path(*kind);
  if (!path) return std::unexpected("Couldn't find where this app keeps its settings.");
  // An entry that already fits isn't written again, which also leaves the file's layout alone.
  if (auto now = status(app, program); now && now->connected) return status_after(app, program);
  auto written = *kind == Kind::Claude ? connect_claude(*path, app, program) : connect_codex(*path, app, program);
  if (!written) return std::unexpected(written.error());
  return status_after(app, program);
}

std::expected<DesktopLink, std::string> disconnect(std::string_view app, const Program& program) {
  auto kind = desktop_for(app);
  if (!kind) return std::unexpected("Pemrik didn't connect this app.");
  auto path = config_path(*kind);
  if (!path) return std::unexpected("Couldn't find where this app keeps its settings.");
  // Without a settings file there is nothing to take out, and none is created.
  if (any_entry(*path)) {
    if (*kind == Kind::Claude) {
      auto read = read_json(*path);
      if (const auto* failure = std::get_if<std::string>(&read)) return std::unexpected(*failure);
      // A blank file counts as an empty object and is written back as `{}`.
      json root = std::holds_alternative<json>(read) ? std::get<json>(read) : json::object();
      if (root.is_object() && root.contains("mcpServers") && root["mcpServers"].is_object())
        root["mcpServers"].erase("pemrik");
      if (auto written = write_with_backup(*path, pretty(root) + "\n"); !written) return std::unexpected(written.error());
    } else {
      auto text = read_text(*path);
      if (!text) return std::unexpected(text.error());
      std::string before = text->value_or("");
      if (!before.empty() && !parse_toml(before)) return std::unexpected(couldnt_read(*path));
      std::string after = without_pemrik(before);
      // The cut goes by lines, and a line inside a multi-line value can look like a header. If
      // what is left no longer parses, nothing is written.
      if (!after.empty() && !parse_toml(after)) return std::unexpected(couldnt_read(*path));
      if (auto written = write_with_backup(*path, after); !written) return std::unexpected(written.error());
    }
  }
  return status_after(app, program);
}

// A header that `ours` accepts starts a skip that lasts until a header of another table. From the
// lines `a = 1`, `[mcp_servers.pemrik]`, `x = 2`, `[b]` the first and last remain. Comments below
// our header go with the entry.
std::string without_pemrik(std::string_view text) {
  std::vector<std::string_view> kept;
  bool skipping = false;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Lines that ended in a carriage return and line feed come out with a line feed alone.
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto trimmed = trim(line);
    if (trimmed.starts_with('[')) {
      skipping = ours(trimmed);
      if (skipping) continue;
    }
    if (!skipping) kept.push_back(line);
  }
  while (!kept.empty() && trim(kept.back()).empty()) kept.pop_back();
  // Blank lines at the end are gone by now, so connecting repeatedly doesn't pile them up. A file
  // that held just the entry gives an empty string.
  std::string out;
  for (auto line : kept) {
    out += line;
    out += '\n';
  }
  return out;
}

std::expected<void, std::string> write_with_backup(const fs::path& path, std::string_view bytes) {
  const std::string name = path.filename().string();
  std::error_code failed;
  if (any_entry(path)) {
    auto backup = path.parent_path() / (name + ".before-pemrik");
    // An existing backup is left alone, so it keeps the text from the time it was first made. If
    // the copy fails, the settings file isn't touched.
    if (!any_entry(backup) && !fs::copy_file(path, backup, failed)) return std::unexpected(failed.message());
  } else if (auto parent = path.parent_path(); !parent.empty()) {
    fs::create_directories(parent, failed);
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    if (failed) return std::unexpected(failed.message());
  }
  // Lies in the same folder as the target, so the rename stays within one file system and readers
  // see either the old file or the new one.
  auto partial = path.parent_path() / (name + ".pemrik-partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Brings a late write error, such as a full disk, out before the test below, so a cut-off file
    // doesn't reach the rename. The block's end then closes the file.
    out.flush();
    if (!out) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  fs::rename(partial, path, failed);
  if (failed) return std::unexpected(failed.message());
  return {};
}

// The same entry as `connect_claude` writes, under `mcpServers`, for copying by hand. The app id
// goes just into `--client`, so ids that `desktop_for` doesn't know work too.
std::string setup_block(std::string_view app, const Program& program) {
  json block = {{"mcpServers", {{"pemrik", {{"command", program.executable.string()}, {"args", entry_args(app, program)}}}}}};
  return pretty(block);
}

void add_connect_commands(Bodies& bodies) {
  bodies.add("desktop_link", {desktop_link});
  bodies.add("connect_desktop", {connect_desktop, true});
  bodies.add("disconnect_desktop", {disconnect_desktop});
  bodies.add("app_setup", {app_setup, true});
}

}  // namespace pemrik_desktop::connect
