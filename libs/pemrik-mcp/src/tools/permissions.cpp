// get_permissions: what the calling app may see, and where it may add notes and files.
#include "pemrik_mcp/server.hpp"

#include "pemrik_core/notes.hpp"

namespace pemrik_mcp {

CallOutcome PemrikServer::get_permissions() const {
  return run("get_permissions", "get_permissions", [this](const Drive& drive, const Access& access) -> pemrik_core::Result<TextDone> {
    std::string text = access.describe();
    // An app that may add nowhere simply gets no places line.
    if (auto places = pemrik_core::notes::places(drive, client_); places && !places->empty()) {
      text += "\nIt can add notes and files of any type (never change or delete) in:";
      for (const auto& place : *places) text += "\n  " + place.str();
    }
    return TextDone{std::move(text), {}};
  });
}

}  // namespace pemrik_mcp
