#include "pemrik_core/access.hpp"

#include "pemrik_core/modes.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace pemrik_core::access {
namespace {

// The code points of UTF-8 text (bad bytes come out as U+FFFD).
std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

std::string to_utf8(const std::vector<UChar32>& points) {
  std::string out;
  for (UChar32 c : points) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    (void)error;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Splits at runs of white space and joins the pieces with one space.
std::vector<UChar32> collapse_spaces(std::string_view text) {
  std::vector<UChar32> out;
  bool pending = false;
  for (UChar32 c : code_points(text)) {
    if (u_isUWhiteSpace(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

std::vector<UChar32> trim_spaces(std::string_view text) {
  auto points = code_points(text);
  std::size_t start = 0, end = points.size();
  while (start < end && u_isUWhiteSpace(points[start])) ++start;
  while (end > start && u_isUWhiteSpace(points[end - 1])) --end;
  return {points.begin() + static_cast<std::ptrdiff_t>(start), points.begin() + static_cast<std::ptrdiff_t>(end)};
}

constexpr std::array<std::string_view, 8> kIcons = {"folder", "briefcase", "user",   "house",
                                                   "heart",  "plane",     "graduation", "rocket"};

}  // namespace

Result<Access> Access::for_client(const config::Config& settings, std::string_view id) {
  const config::ClientDef* client = nullptr;
  for (const auto& candidate : settings.client) {
    if (candidate.id == id) {
      client = &candidate;
      break;
    }
  }
  if (!client) return fail(error::UnknownClient{std::string(id)});
  AppRights rights{client->id, client->name, {}, {}};
  for (const auto& text : client->allow) {
    auto path = vpath::parse(text);
    if (!path) return fail(path.error());
    rights.allow.push_back(std::move(*path));
  }
  for (const auto& text : client->deny) {
    auto path = vpath::parse(text);
    if (!path) return fail(path.error());
    rights.deny.push_back(std::move(*path));
  }
  return Access(std::move(rights));
}

bool Access::allowed_at(const VPath& path) const {
  if (!app_) return true;
  for (const auto& allowed : app_->allow)
    if (vpath::starts_with_nfc(path, allowed)) return true;
  return false;
}

bool Access::on_way_to_allowed(const VPath& path) const {
  if (!app_) return true;
  for (const auto& allowed : app_->allow)
    if (vpath::starts_with_nfc(path, allowed) || vpath::starts_with_nfc(allowed, path)) return true;
  return false;
}

bool Access::denied_at(const VPath& path) const {
  if (!app_) return false;
  for (const auto& denied : app_->deny)
    if (vpath::starts_with_folded(path, denied)) return true;
  return false;
}

bool Access::can_see_in(const Drive& drive, const VPath& path) const {
  if (!app_) return true;
  if (denied_at(path) || !on_way_to_allowed(path)) return false;
  auto mode = modes::mode_of(drive, path);
  return mode && *mode != modes::Mode::Excluded;
}

bool Access::can_read_in(const Drive& drive, const VPath& path) const {
  if (!app_) return true;
  if (!allowed_at(path) || denied_at(path)) return false;
  auto mode = modes::mode_of(drive, path);
  return mode && *mode != modes::Mode::Excluded;
}

bool Access::can_search_in(const Drive& drive, const VPath& path, bool include_archive) const {
  if (!app_) return true;
  if (!can_read_in(drive, path)) return false;
  if (include_archive) return true;
  auto mode = modes::mode_of(drive, path);
  return mode && *mode == modes::Mode::Active;
}

bool Access::can_search_below(const Drive& drive, const VPath& folder, bool include_archive) const {
  if (!app_) return true;
  if (denied_at(folder) || !on_way_to_allowed(folder)) return false;
  if (auto mode = modes::mode_of(drive, folder)) {
    if (*mode == modes::Mode::Active || (*mode == modes::Mode::Archive && include_archive)) return true;
  }
  auto below = modes::settings_below(drive, folder);
  if (!below) return false;
  for (const auto& path : *below)
    if (can_search_in(drive, path, include_archive)) return true;
  return false;
}

std::string Access::describe() const {
  if (!app_) return "You can see the whole drive.";
  auto lines = [](const std::vector<VPath>& paths) {
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i) out += '\n';
      out += "  " + paths[i].str();
    }
    return out;
  };
  std::string out = app_->allow.empty() ? app_->name + " can't see anything in this drive yet."
                                        : app_->name + " can see:\n" + lines(app_->allow);
  if (!app_->deny.empty()) out += "\nexcept:\n" + lines(app_->deny);
  return out;
}

Status revoke_app(config::Config& settings, std::string_view id) {
  for (auto& client : settings.client) {
    if (client.id != id) continue;
    if (!client.revoked_allow) {
      client.revoked_allow = std::move(client.allow);
      client.revoked_deny = client.deny;
      client.revoked_notes = std::move(client.notes);
      client.revoked_write = std::move(client.write);
    }
    client.allow.clear();
    client.write.clear();
    client.notes.reset();
    return {};
  }
  return fail(error::UnknownClient{std::string(id)});
}

void forget_revoked(config::ClientDef& client) {
  client.revoked_allow.reset();
  client.revoked_notes.reset();
  client.revoked_deny.clear();
  client.revoked_write.clear();
}

Status update_vault(config::Config& settings, std::string_view id, std::string_view name, std::string_view icon,
                    std::string_view description, bool isolated) {
  const auto name_points = collapse_spaces(name);
  bool name_ok = !name_points.empty() && name_points.size() <= 40;
  for (UChar32 c : name_points) name_ok = name_ok && !is_control(c);
  if (!name_ok) return fail(error::Config{"a vault needs a name of up to 40 characters"});
  const std::string normalised = to_utf8(name_points);
  const std::string folded = vpath::fold(normalised);
  for (const auto& other : settings.vault) {
    if (other.id != id && vpath::fold(other.name) == folded)
      return fail(error::Config{fmt::format("there's already a vault called {}", normalised)});
  }
  if (std::find(kIcons.begin(), kIcons.end(), icon) == kIcons.end())
    return fail(error::Config{"choose one of the eight vault icons"});
  const auto description_points = trim_spaces(description);
  bool description_ok = description_points.size() <= 80;
  for (UChar32 c : description_points) description_ok = description_ok && !is_control(c);
  if (!description_ok) return fail(error::Config{"a vault description is one line of up to 80 characters"});
  if (auto path = vpath::join(VPath{}, id); !path) return fail(path.error());
  config::VaultDef* vault = nullptr;
  for (auto& candidate : settings.vault)
    if (candidate.id == id) vault = &candidate;
  if (!vault) return fail(error::UnknownVault{std::string(id)});
  vault->name = normalised;
  vault->icon = std::string(icon);
  vault->description = to_utf8(description_points);
  vault->isolated = isolated;
  return {};
}

Result<std::string> create_vault(const Drive& drive, std::string_view name, std::string_view icon,
                                 std::string_view description, bool isolated) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  // The whole change is tried on a copy first, so a refusal leaves the drive untouched.
  auto trial = *settings;
  auto proposed = trial.add_vault(name);
  if (!proposed) return fail(proposed.error());
  if (auto ok = update_vault(trial, proposed->id, name, icon, description, isolated); !ok) return fail(ok.error());
  auto added = drive.add_vault(name);
  if (!added) return fail(added.error());
  auto ok = drive.edit_config([&](config::Config& current) {
    return update_vault(current, added->id, name, icon, description, isolated);
  });
  if (!ok) return fail(ok.error());
  return added->id;
}

}  // namespace pemrik_core::access
