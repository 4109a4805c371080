// A Gmail state file may hold anything after a crash or a hand edit: reading it gives the
// record or a reader's error, and a record that reads is written back and read the same.
#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/gmail/state.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gmail;
  // Read as the state file is: repeated members noted, then the record.
  const auto value = parse_reply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  GmailState state;
  try {
    state = value->get<GmailState>();
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
  std::vector<std::string> removed;
  if (!state.paths.empty()) removed.push_back(state.paths.begin()->second);
  const GmailState again = nlohmann::json::parse(to_text(state)).get<GmailState>();
  if (!(again == state)) std::abort();
  state.forget(removed);
  for (const auto& [id, path] : state.paths) {
    if (!removed.empty() && path == removed.front()) std::abort();
  }
  return 0;
}
