// What the sync engine adds to the HTTP layer's web addresses: the form decoding of a query
// value the loopback listener reads, and the check made before a token, secret or cookie is
// put into a request, with its sentence.
#pragma once

#include <string>
#include <string_view>

namespace pemrik_sync::url {

// The form decoding of one name or value: "+" is a space, %XX escapes are read, anything
// else is kept; bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);

// Whether a credential may travel to the address: https anywhere, plain http only to this
// computer, so a token never crosses a network in the clear.
bool safe_for_secrets(std::string_view address);
// The sentence that refuses it.
std::string unsafe_for_secrets(std::string_view address);

}  // namespace pemrik_sync::url
