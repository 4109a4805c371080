// The command bodies of this build, registered by command name. Each area of the app adds
// its bodies in its own module (`add_drive_commands`, `add_vault_commands`, ...), and
// `all_bodies` calls every one of those; a command of the table without a body answers with
// its area's "Not in this build of Pemrik yet" sentence.
#pragma once

#include "pemrik_desktop/answer.hpp"
#include "pemrik_desktop/arguments.hpp"

#include <functional>
#include <map>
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
  // Registers the body of a command of the table; an unknown name, or one registered twice,
  // is a fault of the program (std::logic_error).
  void add(std::string_view name, Body body);
  // Puts a body in place of any registered before (for tests).
  void replace(std::string_view name, Body body);

  const Body* find(std::string_view name) const;
  std::vector<std::string> names() const;

private:
  std::map<std::string, Body, std::less<>> bodies_;
};

// Every body of this build.
Bodies all_bodies();

}  // namespace pemrik_desktop
