// What the sync engine adds to the HTTP layer's web addresses: the form decoding of a query
// value the loopback listener reads, the check made before a token, secret or cookie is put
// into a request, with its sentence, and an address as a request with a query sends it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::url {

// The form decoding of one name or value: "+" is a space, %XX escapes are read, anything
// else is kept; bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);

// Whether a credential may travel to the address: https anywhere, plain http only to this
// computer, so a token never crosses a network in the clear.
bool safe_for_secrets(std::string_view address);
// The sentence that refuses it.
std::string unsafe_for_secrets(std::string_view address);

// The address with the query pairs appended as a request sends it, so that a page's link
// can be compared with the address of the first page; none when it isn't an address.
std::optional<std::string> with_query(std::string_view address,
                                      const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace pemrik_sync::url
