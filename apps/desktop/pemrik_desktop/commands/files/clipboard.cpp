/*
 * Passes files between the drive and the desktop's clipboard, and runs the folder dialog. Copying
 * turns drive paths into real ones and hands them to the app. Pasting has pasted_items sort the
 * clipboard's lines into local files and other addresses, then gives each file to add_file and
 * records the rest as failures. local_path decides which addresses count as files of this
 * computer.
 */
#include "pemrik_desktop/commands/files/clipboard.hpp"

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/changes.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/unicode.hpp"

#include <optional>

namespace pemrik_desktop {
namespace {

using pemrik_core::VPath;

constexpr std::string_view kNothingToPaste = "There are no files to paste. Copy some first, here or in the file manager.";
constexpr std::string_view kNotAFile = "Only files can be pasted.";
constexpr std::string_view kFolderDialog = "Choose a folder to add";

// Gives 0 to 15, or -1 for any other character, which percent_decoded takes as a broken escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A broken escape fails the whole text instead of being kept as it stands, since a half-decoded
// path could name a different file. A plus sign stays a plus sign.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "a%4" the sign is at 1 and the size is 3, so 1 + 2 reaches the
    // end and the text is refused, while "%41" passes with 0 + 2 below 3.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is raw bytes, which may include NUL;
    // local_path checks for that.
    out += static_cast<char>(high * 16 + low);
    // Steps over the digits, so nothing is decoded twice: "%2541" becomes "%41", not "A".
    i += 2;
  }
  return out;
}

// Only `text` is folded, and only its ASCII letters, so `prefix` must be given in lower case.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The absolute path a "file:" address names on this computer, if it names one.
std::optional<std::string> local_path(std::string_view address) {
  if (!starts_with_folded(address, "file:")) return std::nullopt;
  std::string_view rest = address.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // Only this computer: no host, or "localhost".
    if (!host.empty() && !(host.size() == 9 && starts_with_folded(host, "localhost"))) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // A query or fragment has no place in a file's address.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto path = percent_decoded(rest);
  // Checked after decoding, because an escaped slash or NUL shows only then. A NUL would end the
  // path early in system calls that take C strings.
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

Answer copy_to_clipboard(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  std::vector<std::string> files;
  for (const auto& text : args.get<std::vector<std::string>>("paths")) {
    auto path = pemrik_core::vpath::parse(text);
    // One bad path fails the whole copy before the clipboard is touched, so it never holds just
    // part of the selection.
    if (!path) return Answer::error(err(path.error()));
    // An item of a linked folder or of the whole computer goes on as the file it really is.
    const auto real = pemrik_core::in_place::local_file(*drive, *path).value_or(drive->os_path(*path));
    files.push_back(pemrik_core::unicode::valid_utf8(real.native()));
  }
  if (files.empty()) return Answer::error("file list is empty");
  if (auto copied = desktop.app().copy_files(files); !copied) return Answer::error(copied.error());
  return Answer::null();
}

Answer paste_files(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto to = pemrik_core::vpath::parse(args.get<std::string>("to"));
  if (!to) return Answer::error(err(to.error()));
  const auto list = desktop.app().clipboard_uri_list();
  const auto items = list ? pasted_items(*list) : std::vector<PastedItem>{};
  // An absent list and one with no items in it get the same answer.
  if (items.empty()) return Answer::error(std::string(kNothingToPaste));
  // Whether a file is moved rests on this list from the page alone; the word "cut" that may head
  // the clipboard's list is dropped by pasted_items.
  const auto& cut = args.get<std::vector<std::string>>("cut");
  Changed changed;
  for (const auto& item : items) {
    if (item.is_file)
      add_file(*drive, item.text, *to, cut, changed);
    else
      changed.fail(item.text, kNotAFile);
  }
  return Answer::value(changed.json());
}

// The dialog is titled for what the page asks for (an export's folder), else as a folder to add.
Answer pick_folder(Desktop& desktop, const std::optional<std::string>& title) {
  // A title of nothing but blanks counts as none.
  const bool titled = title && !pemrik_core::unicode::trim(*title).empty();
  auto chosen = desktop.app().choose_folder(titled ? std::string_view(*title) : kFolderDialog);
  if (!chosen) return Answer::error(chosen.error());
  // No error but no folder either means nothing was chosen, which the page gets as null and not as
  // a failure.
  if (!*chosen) return Answer::null();
  const std::string folder = pemrik_core::unicode::valid_utf8(**chosen);
  // Remembers the same text that is answered, so a path the page sends back can match it exactly.
  remember_pick(desktop.state(), folder);
  return Answer::value(json_string(folder));
}

}  // namespace

std::vector<PastedItem> pasted_items(std::string_view uri_list) {
  std::vector<PastedItem> items;
  bool first = true;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Noted before blank and comment lines are skipped, so such a line uses up the first place: a
    // "copy" after it is taken as an address and becomes an item that is no file.
    const bool was_first = first;
    first = false;
    if (line.empty() || line.starts_with('#')) continue;
    if (was_first && (line == "copy" || line == "cut")) continue;
    if (auto path = local_path(line))
      items.push_back({std::move(*path), true});
    else
      items.push_back({pemrik_core::unicode::valid_utf8(line), false});
  }
  return items;
}

void add_clipboard_commands(Bodies& bodies) {
  bodies.add("copy_to_clipboard", {copy_to_clipboard, true});
  bodies.add("paste_files", {paste_files, true});
  bodies.add("pick_folder", {[](Desktop& desktop, const Arguments& args) {
               return pick_folder(desktop, args.maybe<std::string>("title"));
             }});
}

}  // namespace pemrik_desktop
