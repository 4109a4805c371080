// A mailbox file from a mail folder is outside input: read through the labelling reader, in
// any chunks and with its start read apart, it must give the same bytes every way, opening
// with the plain separator whenever it holds anything.
#include "pemrik_core/ingest/mail.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <cstdlib>

namespace {

std::string read_all(const std::string& text, std::size_t head, std::size_t step) {
  pemrik_core::testing::Trickle rest(text.substr(std::min(head, text.size())), step);
  pemrik_core::ingest::mail::Labelled reader(text.substr(0, head), head < text.size() ? &rest : nullptr,
                                             std::string("Inbox"));
  std::string out;
  char buffer[97];
  for (;;) {
    auto got = reader.read(buffer, sizeof buffer);
    if (!got) std::abort();
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 11;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string whole = read_all(text, text.size(), step);
  if (read_all(text, text.size() / 2, step) != whole || read_all(text, 0, 64) != whole) std::abort();
  if (!whole.empty() && !whole.starts_with("From MAILER-DAEMON Thu Jan 01 00:00:00 1970")) std::abort();
  return 0;
}
