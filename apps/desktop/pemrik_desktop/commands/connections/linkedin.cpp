/*
 * Turns the window's LinkedIn requests into calls on the linkedin module, and the module's results
 * into answers. Only opening the sign-in fetches the drive here; the other handlers pass the
 * desktop on and leave the rest to the module. A failure comes back as an error answer with the
 * module's own text.
 */
#include "pemrik_desktop/commands/connections/linkedin.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/linkedin/sync.hpp"
#include "pemrik_desktop/reply.hpp"

namespace pemrik_desktop {
namespace {

// For steps with nothing to hand back: success becomes null, so the caller learns only that it
// worked.
Answer done(const std::expected<void, std::string>& outcome) {
  return outcome ? Answer::null() : Answer::error(outcome.error());
}

Answer linkedin_open(Desktop& desktop, const Arguments&) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  return done(linkedin::open_sign_in(desktop, *drive));
}

Answer linkedin_signed_in(Desktop& desktop, const Arguments&) {
  auto member = linkedin::signed_in(desktop);
  if (!member) return Answer::error(member.error());
  // Nobody signed in is an ordinary null answer, kept apart from a check that failed.
  if (!*member) return Answer::null();
  return Answer::value(linkedin::to_json(**member));
}

Answer connect_linkedin(Desktop& desktop, const Arguments& args) {
  auto key = linkedin::connect(desktop, args.get<std::string>("vault"), args.get<bool>("live"));
  if (!key) return Answer::error(key.error());
  return Answer::value(json_string(*key));
}

Answer linkedin_show_archive(Desktop& desktop, const Arguments&) { return done(linkedin::show_archive(desktop)); }

Answer linkedin_close(Desktop& desktop, const Arguments&) { return done(linkedin::close(desktop)); }

}  // namespace

void add_linkedin_commands(Bodies& bodies) {
  bodies.add("linkedin_open", {linkedin_open, true});
  bodies.add("linkedin_signed_in", {linkedin_signed_in});
  bodies.add("connect_linkedin", {connect_linkedin, true});
  bodies.add("linkedin_show_archive", {linkedin_show_archive, true});
  bodies.add("linkedin_close", {linkedin_close});
}

}  // namespace pemrik_desktop
