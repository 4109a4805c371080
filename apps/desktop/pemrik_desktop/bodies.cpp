/*
 * Keeps one map from command name to body and registering file, and fills it by passing a single
 * registry through three area functions. Both ways of registering end in `replace`, so no name
 * gets in that the command table lacks.
 */
#include "pemrik_desktop/bodies.hpp"

#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/commands/ai/ai.hpp"
#include "pemrik_desktop/commands/connections/connections.hpp"
#include "pemrik_desktop/commands/files/files.hpp"

#include <stdexcept>

namespace pemrik_desktop {

// `where` is handed on by name: left out, the default argument would record this file in place of
// the caller's.
void Bodies::add(std::string_view name, Body body, std::source_location where) {
  if (bodies_.contains(name)) throw std::logic_error("the command " + std::string(name) + " has two bodies");
  replace(name, std::move(body), where);
}

void Bodies::replace(std::string_view name, Body body, std::source_location where) {
  if (!find_command(name)) throw std::logic_error("there is no command " + std::string(name) + " for a body");
  bodies_.insert_or_assign(std::string(name), Registered{std::move(body), where.file_name()});
}

// The pointer leads into the map: adding other names leaves it good, while replacing this name
// assigns over the body it points to.
const Body* Bodies::find(std::string_view name) const {
  auto found = bodies_.find(name);
  return found == bodies_.end() ? nullptr : &found->second.body;
}

std::string_view Bodies::defined_in(std::string_view name) const {
  auto found = bodies_.find(name);
  return found == bodies_.end() ? std::string_view() : found->second.file;
}

std::vector<std::string> Bodies::names() const {
  std::vector<std::string> names;
  for (const auto& [name, registered] : bodies_) names.push_back(name);
  return names;
}

Bodies all_bodies() {
  Bodies bodies;
  add_ai_commands(bodies);
  add_connections_commands(bodies);
  add_files_commands(bodies);
  return bodies;
}

}  // namespace pemrik_desktop
