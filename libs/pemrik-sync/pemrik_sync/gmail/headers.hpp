// The names Gmail's labels are shown by, and the two header lines ("X-Gmail-Labels",
// "X-GM-THRID") put in front of every message downloaded from Gmail before the mail filer
// reads it; the Gmail copy files these bytes and the live Gmail source reads them.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gmail/records.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::gmail {

// Label id → the name written into a message's labels line.
using LabelNames = std::map<std::string, std::string>;

// The display name of one of Gmail's system labels ("INBOX" Inbox, ...); none for other ids.
std::optional<std::string_view> friendly_label(std::string_view id);
// The names of a label list: the friendly name of a system label, else the label's own.
LabelNames label_names(const std::vector<Label>& labels);

// The message's bytes for the filer: its raw text decoded (standard or URL-safe base64, with
// or without "=" fill, strictly) behind the two header lines. A text that does not decode is
// `Api` with "email {id} couldn't be read: {reason}". Control characters of label names and
// the thread id become spaces, so neither line can add header lines of its own.
Result<std::string> with_gmail_headers(const RawMessage& message, const LabelNames& names);

}  // namespace pemrik_sync::gmail
