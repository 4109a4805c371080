#include "pemrik_mcp/error.hpp"

#include <fmt/format.h>

namespace pemrik_mcp {
namespace {

struct Messages {
  std::string operator()(const error::Core& e) const { return e.error.message(); }
  std::string operator()(const error::UnknownApp& e) const {
    return fmt::format("unknown AI app {} \u2014 add it first with `pemrik client add {} --allow <folder>`",
                       pemrik_core::error::quote(e.id), e.id);
  }
  std::string operator()(const error::HandshakeUnfinished&) const {
    return "the AI app closed the connection before the MCP handshake was complete";
  }
  std::string operator()(const error::Transport& e) const {
    return fmt::format("could not read the AI app's messages: {}", e.code.message());
  }
};

}  // namespace

std::string Error::message() const { return std::visit(Messages{}, value_); }

}  // namespace pemrik_mcp
