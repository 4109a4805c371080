// What the ChatGPT sign-in's loopback listener answers: "/start" with the right key sends the
// browser on to the authorize address, "/callback" with the sign-in's state carries the code
// or the service's refusal, everything else gets a small page and the wait goes on.
#pragma once

#include "pemrik_sync/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::chatgpt {

// What the listener knows of one sign-in.
struct Flow {
  std::string state;
  // The start key: only the browser the sign-in opened can be sent on.
  std::string key;
  // The complete authorize address.
  std::string url;
};

struct Callback {
  std::string code;
  std::optional<std::string> client_id;
  bool operator==(const Callback&) const = default;
};

// The largest request read; a longer one is judged on its beginning.
inline constexpr std::size_t kRequestLimit = 16384;

inline constexpr std::string_view kSignedInPage =
    "You're signed in with ChatGPT. You can close this tab and go back to Pemrik.";

struct Handling {
  std::uint16_t status = 0;
  // The bytes written back.
  std::string reply;
  // What ends the wait: the callback, or the sign-in's failure naming the refusal it carried.
  std::optional<Result<Callback>> result;
};

Handling handle(std::string_view request, const Flow& flow);
// The 302 to the authorize address.
std::string redirect(std::string_view location);
// The page that ends a sign-in which failed after its callback: the error's sentence, escaped.
std::string failure_page(std::string_view sentence);

}  // namespace pemrik_sync::chatgpt
