#include "pemrik_sync/settings_change.hpp"

#include <optional>

namespace pemrik_sync {

Result<pemrik_core::config::Config> read_settings(const pemrik_core::Drive& drive) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  return std::move(*settings);
}

Status change_settings(const pemrik_core::Drive& drive,
                       const std::function<Status(pemrik_core::config::Config&)>& change) {
  // The change's own error is carried past the core's edit, which knows only core errors.
  std::optional<Error> refused;
  auto edited = drive.edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    if (auto ok = change(settings); !ok) {
      refused = ok.error();
      return pemrik_core::fail(pemrik_core::error::Closed{});
    }
    return {};
  });
  if (refused) return fail(*refused);
  if (!edited) return fail(edited.error());
  return {};
}

}  // namespace pemrik_sync
