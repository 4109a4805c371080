// Claude Code's output lines are whatever the tool prints: no line may crash the reader, every
// tool part it keeps has a distinct id and arguments that are one JSON value, and a step event
// only ever names a path the ask client may see.
#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/claude_code_stream.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <cstdlib>
#include <set>
#include <string_view>

namespace {

struct Setting {
  pemrik_core::testing::TempFolder folder{"pemrik-fuzz-claude"};
  pemrik_core::Result<pemrik_core::Drive> drive = pemrik_core::testing::make_drive(folder.path());
};
Setting* setting = nullptr;

}  // namespace

// The drive runs threads of its own, which the leak checker cannot stop in every sandbox.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  if (setting == nullptr) {
    setting = new Setting;
    if (!setting->drive) std::abort();
  }
  const auto& drive = *setting->drive;
  auto access = pemrik_ask::scoped_access(drive, std::vector<std::string>{"personal"});
  if (!access) return 0;
  pemrik_ask::claude_code::Reading reading;
  const pemrik_ask::conversation::EventSink sink = [&](const pemrik_ask::conversation::Event& event) {
    if (const auto* step = std::get_if<pemrik_ask::conversation::Step>(&event); step && step->path) {
      auto path = pemrik_core::vpath::parse(*step->path);
      if (!path || !access->can_see_in(drive, *path)) std::abort();
    }
  };
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const auto cut = rest.find('\n');
    reading.line(rest.substr(0, cut), drive, *access, sink);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::set<std::string> ids;
  for (const auto& part : reading.parts)
    if (const auto* tool = std::get_if<pemrik_core::chats::ToolPart>(&part)) {
      if (!ids.insert(tool->id).second) std::abort();
      if (nlohmann::json::parse(tool->args, nullptr, false).is_discarded()) std::abort();
    }
  return 0;
}
