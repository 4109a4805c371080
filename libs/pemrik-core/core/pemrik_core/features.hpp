// Feature switches: six built-in switches that turn a feature on, off or between its ways
// without a new build. A value comes from the PEMRIK_FEATURE_ environment variable, else the
// drive settings' `[features]` table, else the built-in default. Face and photo search, web
// access, the LinkedIn window and the desktop's switch list read them.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::features {

// One row of the built-in switch table. No choices means any text is allowed.
struct Feature {
  std::string_view name;
  std::string_view default_value;
  std::span<const std::string_view> choices;
  std::string_view about;
};

// Where a switch's current value comes from.
enum class Source { Default, Settings, Environment };

// One switch as reported: its row and its current value.
struct Setting {
  std::string name;
  std::string default_value;
  std::vector<std::string> choices;
  std::string about;
  std::string value;
  Source source = Source::Default;

  bool operator==(const Setting&) const = default;
};

// The six switches in table order.
std::span<const Feature> table();

// The switch of a name, after trimming, lower-casing and turning `-` into `_`.
Result<const Feature*> find(std::string_view name);

// The current value of one switch; the environment is read anew on every call.
Result<Setting> setting(const config::Config& config, std::string_view name);
// Every switch, in table order.
std::vector<Setting> list(const config::Config& config);

// Stores a value in `config.features` (trimmed; lower-cased when the switch has choices).
Status set(config::Config& config, std::string_view name, std::string_view value);
// Removes the stored value, so the environment or the default applies again.
Status reset(config::Config& config, std::string_view name);

// "default", "settings" or "environment".
std::string_view to_string(Source source);
// {"name","default","choices","about","value","source"} in that order.
nlohmann::ordered_json to_json(const Setting& setting);

}  // namespace pemrik_core::features
