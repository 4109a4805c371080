// Gmail's answers may hold anything: reading a reply (repeated members noted), its records
// in object or array form, a label list, a listing page's ids and a history page never
// crashes, and a record that reads has every required member.
#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/gmail/records.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gmail;
  const auto reply = parse_reply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  (void)read_label_list(*reply);
  (void)page_ids(*reply);
  const auto history = read_history_page(*reply);
  for (const auto& ref : history.added) (void)ref.id.size();
  const auto raw = read_raw_message(*reply);
  if (raw.value.has_value() == !raw.why.empty()) std::abort();  // a record or a reason, never both
  (void)read_label(*reply);
  (void)read_message_ref(*reply);
  return 0;
}
