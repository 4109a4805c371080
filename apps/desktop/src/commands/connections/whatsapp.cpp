#include "pemrik_desktop/commands/connections/whatsapp.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/reply.hpp"
#include "pemrik_desktop/whatsapp.hpp"

namespace pemrik_desktop {
namespace {

Answer whatsapp_status(Desktop&, const Arguments&) { return Answer::value(whatsapp::to_json(whatsapp::status())); }

}  // namespace

void add_whatsapp_commands(Bodies& bodies) {
  bodies.add("whatsapp_status", {whatsapp_status});
}

}  // namespace pemrik_desktop
