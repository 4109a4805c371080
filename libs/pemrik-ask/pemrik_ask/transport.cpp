/*
 * Sets up the HTTP client, measures waits and runs one streamed request for the provider code. The
 * stop flag is watched in two ways: pause polls it between short sleeps, while stream hands it to
 * the client and looks at it again when the transfer fails, to tell a stop from a network error.
 */
#include "pemrik_ask/transport.hpp"

#include "pemrik_ask/pool.hpp"

#include <optional>
#include <thread>

namespace pemrik_ask {

namespace net = pemrik_core::net;

net::Client http_client() {
  net::Settings settings;
  settings.limits.connect = std::chrono::seconds(20);
  settings.limits.between_reads = std::chrono::milliseconds(0);
  settings.limits.overall = std::chrono::seconds(600);
  return net::Client(std::move(settings));
}

std::chrono::milliseconds WaitClock::of(std::uint64_t seconds) const {
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds) * second.count());
}

bool pause(const WaitClock& clock, std::uint64_t seconds, const std::atomic<bool>& stop) {
  // The end is fixed once, so late wake-ups don't add up over the loop.
  const auto until = std::chrono::steady_clock::now() + clock.of(seconds);
  for (;;) {
    if (pool::stopped(stop)) return false;
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    // The last sleep is cut to what is left: a 100 ms pause is slept as 40, 40 and 20.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, pool::kStopPoll));
  }
}

bool sendable_secret(std::string_view secret) {
  for (const char c : secret) {
    // Unsigned, so UTF-8 bytes from 0x80 up don't turn negative and count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

Result<Streamed> stream(const net::Client& client, const net::Request& request, const PieceTaker& take,
                        const std::atomic<bool>& stop) {
  Streamed out;
  std::optional<Error> refused;
  bool enough = false;
  const net::Sink sink = [&](const net::Response& head, std::string_view piece) -> pemrik_core::Status {
    // Kept from the first piece on, because a transfer ended by the sink gives back an error and
    // no head.
    if (!out.any_piece) {
      out.head.status = head.status;
      out.head.headers = head.headers;
      out.any_piece = true;
    }
    auto taken = take(head, piece);
    if (!taken) {
      refused = std::move(taken.error());
    } else if (*taken == Take::Enough) {
      enough = true;
    } else {
      return {};
    }
    // Ends the transfer; what ended it is kept above.
    return pemrik_core::fail(pemrik_core::Error::io("the answer was read"));
  };
  auto answer = client.stream(request, sink, net::Stop{{}, &stop});
  // What the sink recorded is looked at before answer, whose error would otherwise pass for a
  // network failure.
  if (refused) return std::unexpected(std::move(*refused));
  if (enough) {
    out.ended = Ended::Enough;
    return out;
  }
  if (!answer) {
    if (pool::stopped(stop)) {
      out.ended = Ended::Stopped;
      return out;
    }
    return std::unexpected(Error(error::Network{std::move(answer.error())}));
  }
  out.head.status = answer->status;
  out.head.headers = std::move(answer->headers);
  out.ended = Ended::Whole;
  return out;
}

}  // namespace pemrik_ask
