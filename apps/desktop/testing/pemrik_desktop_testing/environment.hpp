// An environment variable set for one test's length and put back as it was at its end; the
// tests of folders found through HOME, XDG_DATA_HOME and the like use it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace pemrik_desktop::testing {

class Env {
public:
  // Sets the variable; with no value, removes it.
  Env(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~Env() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace pemrik_desktop::testing
