// The command dispatcher: the window shell hands it every call the page makes. It finds the
// command by its exact name, reads the declared arguments, runs the body (inline on the
// calling thread, or as a task on the worker pool) and answers the call exactly once, with
// one JSON value, raw bytes, or one error sentence. A failure never stops the next call.
#pragma once

#include "pemrik_desktop/answer.hpp"

#include <string_view>

namespace pemrik_desktop {

class Desktop;

enum class Routed {
  Handled,  // a command of the table: answered now or when its task ends
  Unknown,  // no such command: answered "Command {} not found" now
};

// One call: the command's name and its arguments object as JSON text. `reply` is called once,
// before `dispatch` returns for an inline command or an unknown name, later for a task, from
// a worker thread.
Routed dispatch(Desktop& desktop, std::string_view name, std::string_view args_json, Reply reply);

// One call as the page posts it: the JSON text {"cmd": name, "args": {...}}.
Routed dispatch_message(Desktop& desktop, std::string_view message_json, Reply reply);

}  // namespace pemrik_desktop
