// How the providers of an answer talk HTTP: the client each Asker owns, the clock of their
// retry pauses and stall limits, the check that keeps a broken key out of a header, and one
// streamed exchange whose body a provider takes piece by piece while the stop flag is
// watched. The Anthropic, ChatGPT-plan and OpenAI-style loops and the titles use it.
#pragma once

#include "pemrik_ask/error.hpp"

#include "pemrik_core/net/http.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

namespace pemrik_ask {

// 20 s to connect and 600 s for a whole request, streamed answers included; no limit between
// two reads (a model may think for a while before its next piece).
pemrik_core::net::Client http_client();

// The length of one second of the providers' waits: retry pauses and the plan's stall limit.
// Tests shorten it; answers use the real second.
struct WaitClock {
  std::chrono::milliseconds second{1000};

  std::chrono::milliseconds of(std::uint64_t seconds) const;
};

// Sleeps the seconds of the clock, looking at the flag at once and every 40 ms. False when
// the flag stopped the pause.
bool pause(const WaitClock& clock, std::uint64_t seconds, const std::atomic<bool>& stop);

// Whether a key or token can travel in a header: no control character, which would end the
// header early or split it in two.
bool sendable_secret(std::string_view secret);

// What a piece taker decides: go on reading, or stop here because it has what it needs.
enum class Take { More, Enough };
using PieceTaker =
    std::function<std::expected<Take, Error>(const pemrik_core::net::Response& head, std::string_view piece)>;

enum class Ended { Whole, Enough, Stopped };
struct Streamed {
  // The status and headers (always known unless the flag stopped the wait for them).
  pemrik_core::net::Response head;
  Ended ended = Ended::Whole;
  // Whether any piece of the body came.
  bool any_piece = false;
};

// Sends the request and hands each piece of the answer's body to `take`. The flag is watched
// at every wait (connecting, the answer's head, each read): once set the exchange ends as
// `Stopped`. An error of `take` ends it with that error; a failure of the request is
// `Network` with the client's error.
Result<Streamed> stream(const pemrik_core::net::Client& client, const pemrik_core::net::Request& request,
                        const PieceTaker& take, const std::atomic<bool>& stop);

// A status from 200 to 299.
inline bool success(int status) { return status >= 200 && status <= 299; }

}  // namespace pemrik_ask
