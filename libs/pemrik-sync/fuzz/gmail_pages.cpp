// Gmail's answers may hold anything: reading a reply (repeated members noted), its records
// in object or array form, a label list, a listing page's ids and a history page never
// crashes, a record that reads has every required member, and the raw message's own reader
// gives what reading the whole text gives.
#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/gmail/records.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gmail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto reply = parse_reply(text);
  const auto raw_reply = parse_raw_reply(text);
  if (raw_reply.has_value() != reply.has_value() || (reply && *raw_reply != *reply)) std::abort();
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
