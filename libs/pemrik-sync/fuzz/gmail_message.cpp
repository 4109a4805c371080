// A message's raw text comes from Gmail as it is: the strict base64 reading never crashes,
// and whatever the text and the label names, the two header lines stay two lines.
#include "pemrik_sync/gmail/headers.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::gmail;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first line names a label and the thread; the rest is the raw text.
  const auto cut = input.find('\n');
  const std::string head = cut == std::string::npos ? "" : input.substr(0, cut);
  RawMessage message;
  message.id = "m1";
  message.threadId = head;
  message.labelIds = {"INBOX", "L1", head, "UNREAD"};
  message.raw = cut == std::string::npos ? input : input.substr(cut + 1);
  const LabelNames names = {{"INBOX", "Inbox"}, {"L1", head}};
  auto out = with_gmail_headers(message, names);
  if (!out) return 0;
  const auto first = out->find("\r\n");
  const auto second = out->find("\r\n", first + 2);
  if (!out->starts_with("X-Gmail-Labels: ") || first == std::string::npos || second == std::string::npos) std::abort();
  const std::string lines = out->substr(0, second);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto c = static_cast<unsigned char>(lines[i]);
    if ((c == '\r' || c == '\n') && i != first && i != first + 1) std::abort();
  }
  if (out->compare(first + 2, 12, "X-GM-THRID: ") != 0) std::abort();
  return 0;
}
