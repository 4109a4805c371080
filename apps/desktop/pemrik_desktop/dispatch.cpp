#include "pemrik_desktop/dispatch.hpp"

#include "pemrik_desktop/arguments.hpp"
#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/pool.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_lock/image.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace pemrik_desktop {
namespace {

using ReadJson = std::function<std::expected<ArgumentsJson, JsonError>()>;

// Reads the arguments, then runs the body, or says the program has none. Whatever the body throws is answered with its text, which also goes to standard
// error, since it is a fault of the program.
Answer run(Desktop& desktop, const Command& command, const Body* body, const ReadJson& read_json) {
  auto json = read_json();
  if (!json) return Answer::error(err(json.error()));
  auto arguments = read_arguments(command, *json);
  if (!arguments) return Answer::error(std::move(arguments.error()));
  // Every command of the table has its body (the table test holds it): one without is a fault
  // of the program, not a screen left out.
  if (!body || !body->run) return Answer::error("the command " + command.name + " can't be run: this program has no code for it");
  std::string text;
  try {
    return body->run(desktop, *arguments);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "the command " + command.name + " failed unexpectedly";
  }
  std::fprintf(stderr, "pemrik: %s: %s\n", command.name.c_str(), text.c_str());
  return Answer::error(std::move(text));
}

// Answers the call; a sentence goes to the page as text, so bytes in it that aren't UTF-8
// (from a name or arguments as sent) are mended first.
void answer(const Reply& reply, Answer answer) {
  if (answer.kind == Answer::Kind::Error) answer.body = pemrik_core::unicode::valid_utf8(answer.body);
  try {
    reply(std::move(answer));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pemrik: an answer could not be delivered: %s\n", e.what());
  }
}

Routed route(Desktop& desktop, std::string_view name, ReadJson read_json, Reply reply) {
  const Command* command = find_command(name);
  if (!command) {
    answer(reply, Answer::error(fmt::format("Command {} not found", name)));
    return Routed::Unknown;
  }
  const Body* body = desktop.bodies().find(command->name);
  // Attaching an encrypted drive takes a while, so an inline body that opens the drive
  // doesn't run on the window's thread while the drive waits to be attached.
  const bool inline_here = command->answered == Answered::Inline &&
                           !(body && body->opens_drive && pemrik_lock::state(desktop.state().root) == pemrik_lock::State::Locked);
  if (inline_here) {
    answer(reply, run(desktop, *command, body, read_json));
    return Routed::Handled;
  }
  desktop.pool().submit([&desktop, command, body, read_json = std::move(read_json), reply = std::move(reply)] {
    auto done = run(desktop, *command, body, read_json);
    // What is left is the handover; the page's next call, often sent as this answer arrives,
    // is left for this worker instead of waking another.
    Pool::finishing();
    answer(reply, std::move(done));
  });
  return Routed::Handled;
}

}  // namespace

Routed dispatch(Desktop& desktop, std::string_view name, std::string_view args_json, Reply reply) {
  return route(desktop, name, [text = std::string(args_json)] { return ArgumentsJson::parse(text); }, std::move(reply));
}

Routed dispatch_message(Desktop& desktop, std::string_view message_json, Reply reply) {
  auto message = ArgumentsJson::parse_message(message_json);
  if (!message) {
    answer(reply, Answer::error(err(message.error())));
    return Routed::Unknown;
  }
  auto shared = std::make_shared<ArgumentsJson>(std::move(message->args));
  return route(desktop, message->name, [shared] { return *shared; }, std::move(reply));
}

}  // namespace pemrik_desktop
