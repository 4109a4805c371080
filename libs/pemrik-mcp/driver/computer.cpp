// The whole-computer commands: switching the mode, a scan, its exclusions and the status, as
// the desktop's whole-computer screen runs them.
#include "driver.hpp"

#include "pemrik_core/computer/scan.hpp"
#include "pemrik_core/computer/status.hpp"
#include "pemrik_core/computer/switching.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemrik_driver {

int whole_computer(const Context& context) {
  namespace computer = pemrik_core::computer;
  const auto& args = context.args;
  if (args.empty()) return failed("usage: whole-computer on|off|scan|status|exclusions PATTERN...");
  // A drive that fails to open has already printed its reason, hence the bare 1 here.
  auto drive = context.drive();
  if (!drive) return 1;
  const std::string& what = args[0];
  pemrik_core::Status done;
  if ((what == "on" || what == "off") && args.size() == 1) {
    done = computer::set_enabled(*drive, what == "on");
  } else if (what == "scan" && args.size() == 1) {
    done = computer::scan(*drive);
  } else if (what == "exclusions") {
    // The word itself is skipped, so `exclusions a b` hands over a and b, and `exclusions` alone
    // hands over an empty list rather than being refused as usage.
    done = computer::set_exclusions(*drive, std::vector<std::string>(args.begin() + 1, args.end()));
  } else if (what == "status" && args.size() == 1) {
    auto status = computer::status(*drive);
    if (!status) return failed(status.error().message());
    std::printf("%s\n", computer::to_json(*status).dump().c_str());
    return 0;
  } else {
    return failed("usage: whole-computer on|off|scan|status|exclusions PATTERN...");
  }
  // Reached by on, off, scan and exclusions, which share `done`; status has its own result type
  // and has returned by now.
  if (!done) return failed(done.error().message());
  return 0;
}

}  // namespace pemrik_driver
