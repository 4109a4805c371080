/*
 * Turns whichever alternative an Error holds into one sentence for people. message() passes the
 * value to std::visit with Messages, which has one overload per alternative, so a new alternative
 * without an overload doesn't compile.
 */
#include "pemrik_mcp/error.hpp"

#include <fmt/format.h>

namespace pemrik_mcp {
namespace {

struct Messages {
  std::string operator()(const error::Core& e) const { return e.error.message(); }
  std::string operator()(const error::UnknownApp& e) const {
    return fmt::format("unknown AI app {} \u2014 add it first on the AI access screen of the Pemrik window",
                       pemrik_core::error::quote(e.id));
  }
  std::string operator()(const error::HandshakeUnfinished&) const {
    return "the AI app closed the connection before the MCP handshake was complete";
  }
  std::string operator()(const error::Transport& e) const {
    return fmt::format("could not read the AI app's messages: {}", e.code.message());
  }
  std::string operator()(const error::Base64& e) const {
    return fmt::format("the base64 content couldn't be read ({}); nothing was saved", e.fault);
  }
  std::string operator()(const error::Download& e) const {
    using error::DownloadFailure;
    // There is no default case, so a compiler can warn when a new DownloadFailure has no sentence.
    // Only LookUp uses `host`; `detail` goes in as it comes.
    switch (e.kind) {
      case DownloadFailure::NotALink: return "the attached file's link isn't a web address";
      case DownloadFailure::NotPublic: return "the attached file's link must be a public https:// address";
      case DownloadFailure::LookUp: return fmt::format("couldn't look up {}: {}", e.host, e.detail);
      case DownloadFailure::PrivateAddress: return "the attached file's link leads to a private address";
      case DownloadFailure::NoStart: return "couldn't start a download";
      // The figure is written out, not taken from kLargestDownload, so the two have to change
      // together.
      case DownloadFailure::TooBig: return "the attached file is too big (at most 256 MB)";
      case DownloadFailure::Failed: return "couldn't download the attached file: " + e.detail;
      case DownloadFailure::BrokeOff: return "the download broke off: " + e.detail;
      case DownloadFailure::TooManyRedirects: return "couldn't download the attached file: too many redirects";
      case DownloadFailure::RedirectedPrivate: return "couldn't download the attached file: redirected somewhere private";
      case DownloadFailure::Status:
        return fmt::format("couldn't download the attached file (the link answered {}); it may have expired", e.detail);
    }
    // Reached only if `kind` holds a value outside the enumerators.
    return "couldn't download the attached file";
  }
};

}  // namespace

// std::visit picks the overload by the type held, so the wording stays out of the class itself.
std::string Error::message() const { return std::visit(Messages{}, value_); }

}  // namespace pemrik_mcp
