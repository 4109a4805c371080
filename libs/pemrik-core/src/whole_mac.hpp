// The whole-Mac reading settings: whether the user's home folders are shown in place in the
// `mac` vault, and the name patterns that are never read there. The drive's settings embed
// this record as their `[reading]` table; the whole-Mac folder source applies its patterns.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace pemrik_core::whole_mac {

// The 33 patterns a new drive never reads in place, in their written order.
const std::vector<std::string>& default_exclusions();

// A default-constructed value is the default record: both switches off, the 33 patterns.
struct Settings {
  bool whole_mac = false;
  bool owns_vault = false;
  std::vector<std::string> exclusions = default_exclusions();

  bool operator==(const Settings&) const = default;
};

// {"whole_mac":..,"owns_vault":..,"exclusions":[..]} for the whole-Mac status.
nlohmann::ordered_json to_json(const Settings& settings);

}  // namespace pemrik_core::whole_mac
