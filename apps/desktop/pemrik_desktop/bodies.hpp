// The command bodies of this build, registered by command name with the file that defines
// them. The bodies live in commands/<area>/, one file per group, and `all_bodies` calls each
// area's `add_<area>_commands`; every command of the table has one.
#pragma once

#include "pemrik_desktop/answer.hpp"
#include "pemrik_desktop/arguments.hpp"

#include <functional>
#include <map>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop {

class Desktop;

struct Body {
  // Runs the command. It may throw: the dispatcher answers the exception's text.
  std::function<Answer(Desktop&, const Arguments&)> run;
  // The body opens the drive. An inline one then runs on the pool while the drive is
  // encrypted and not attached, since attaching it takes a while.
  bool opens_drive = false;
};

class Bodies {
public:
  // Registers the body of a command of the table, noting the file of the call as the place
  // that defines it; an unknown name, or one registered twice, is a fault of the program
  // (std::logic_error).
  void add(std::string_view name, Body body, std::source_location where = std::source_location::current());
  // Puts a body in place of any registered before (for tests).
  void replace(std::string_view name, Body body, std::source_location where = std::source_location::current());

  const Body* find(std::string_view name) const;
  // The source file that registered the command's body, as the compiler named it; empty when
  // the command has no body.
  std::string_view defined_in(std::string_view name) const;
  std::vector<std::string> names() const;

private:
  struct Registered {
    Body body;
    std::string_view file;
  };
  std::map<std::string, Registered, std::less<>> bodies_;
};

// Every body of this build.
Bodies all_bodies();

}  // namespace pemrik_desktop
