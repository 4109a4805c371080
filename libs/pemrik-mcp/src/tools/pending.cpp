// The tools whose drive work is not part of this build yet answer so, plainly, without
// touching the drive or the activity log.
#include "pemrik_mcp/server.hpp"

#include <fmt/format.h>

namespace pemrik_mcp {
namespace {

CallOutcome not_available(std::string_view tool) {
  return error_result(fmt::format("{} isn't available in this build of Pemrik yet.", tool));
}

}  // namespace

CallOutcome PemrikServer::ls(const LsArgs&) const { return not_available("ls"); }
CallOutcome PemrikServer::find(const FindArgs&) const { return not_available("find"); }
CallOutcome PemrikServer::cat(const CatArgs&) const { return not_available("cat"); }
CallOutcome PemrikServer::recall(const RecallArgs&) const { return not_available("recall"); }
CallOutcome PemrikServer::tally(const TallyArgs&) const { return not_available("tally"); }
CallOutcome PemrikServer::stat(const PathArgs&) const { return not_available("stat"); }
CallOutcome PemrikServer::get_original(const PathArgs&) const { return not_available("get_original"); }
CallOutcome PemrikServer::add_note(const NoteArgs&) const {
  if (access_) return error_result(std::string(kReadOnly));
  return not_available("add_note");
}
CallOutcome PemrikServer::save_file(const FileArgs&, std::string) const { return not_available("add_file"); }

}  // namespace pemrik_mcp
