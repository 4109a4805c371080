#include "pemrik_desktop/bodies.hpp"

#include "pemrik_desktop/account_commands.hpp"
#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/drive_commands.hpp"
#include "pemrik_desktop/lock_commands.hpp"
#include "pemrik_desktop/reading_commands.hpp"
#include "pemrik_desktop/vault_commands.hpp"

#include <stdexcept>

namespace pemrik_desktop {

void Bodies::add(std::string_view name, Body body) {
  if (bodies_.contains(name)) throw std::logic_error("the command " + std::string(name) + " has two bodies");
  replace(name, std::move(body));
}

void Bodies::replace(std::string_view name, Body body) {
  if (!find_command(name)) throw std::logic_error("there is no command " + std::string(name) + " for a body");
  bodies_.insert_or_assign(std::string(name), std::move(body));
}

const Body* Bodies::find(std::string_view name) const {
  auto found = bodies_.find(name);
  return found == bodies_.end() ? nullptr : &found->second;
}

std::vector<std::string> Bodies::names() const {
  std::vector<std::string> names;
  for (const auto& [name, body] : bodies_) names.push_back(name);
  return names;
}

Bodies all_bodies() {
  Bodies bodies;
  add_account_commands(bodies);
  add_drive_commands(bodies);
  add_lock_commands(bodies);
  add_reading_commands(bodies);
  add_vault_commands(bodies);
  return bodies;
}

}  // namespace pemrik_desktop
