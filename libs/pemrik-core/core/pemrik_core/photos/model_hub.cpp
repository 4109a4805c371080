/*
 * Supplies the download code with a `Fetch` whose `get` streams one address through the HTTP
 * client. The address is checked before the request, and the same check is given to the client for
 * redirects. Bytes of a successful answer flow to `piece` after a single call of `start`, and a
 * failure in either callback stops the stream and comes back with its own sentence.
 */
#include "pemrik_core/photos/model_hub.hpp"

#include "pemrik_core/net/http.hpp"
#include "pemrik_core/net/url.hpp"

namespace pemrik_core::photos {
namespace {

bool allowed(const net::Url& url) {
  const std::string scheme = url.scheme();
  return scheme == "https" || (scheme == "http" && net::loopback_host(url.host()));
}

// Built anew for each request because the overall time limit is the caller's.
net::Client client_for(std::chrono::seconds overall) {
  net::Settings settings;
  settings.limits.connect = std::chrono::seconds(30);
  settings.limits.overall = overall;
  settings.redirects.most = 10;
  settings.redirects.allow = allowed;
  return net::Client(std::move(settings));
}

}  // namespace

pemrik_embed::Fetch model_hub() {
  pemrik_embed::Fetch fetch;
  fetch.get = [](const std::string& address, std::chrono::seconds overall, const pemrik_embed::Fetch::Callback& start,
                 const pemrik_embed::Fetch::Piece& piece) -> pemrik_embed::Status {
    auto url = net::Url::parse(address);
    if (!url) return pemrik_embed::fail(url.error().message());
    if (!allowed(*url)) return pemrik_embed::fail("the model hub's address must be an https address");
    // A body's pieces go to the download only once the answer says it is the file; the
    // bodies of redirects and refusals are not written anywhere.
    std::optional<std::string> own;
    bool started = false;
    const auto refused = [&](int status) { return url->host_and_port() + " answered " + net::status_text(status); };
    net::Request request(*url);
    auto answer = client_for(overall).stream(request, [&](const net::Response& head, std::string_view bytes) -> Status {
      // Success here lets the client carry on past a redirect's body while dropping the bytes.
      if (head.status >= 300 && head.status < 400) return {};
      if (head.status >= 400) {
        own = refused(head.status);
        return fail(error::Import{*own});
      }
      if (!started) {
        started = true;
        if (auto begun = start(); !begun) {
          own = begun.error();
          return fail(error::Import{*own});
        }
      }
      if (auto taken = piece(bytes); !taken) {
        own = taken.error();
        return fail(error::Import{*own});
      }
      return {};
    });
    if (!answer) return pemrik_embed::fail(own ? *own : answer.error().message());
    // Needed besides the check in the callback: a refusal without a body may never reach it, and a
    // redirect's status passes through it without error.
    if (answer->status >= 300) return pemrik_embed::fail(refused(answer->status));
    // A good answer with an empty body brings no piece, so `start` is still called once for a file
    // of zero bytes.
    if (!started) return start();
    return {};
  };
  return fetch;
}

}  // namespace pemrik_core::photos
