// pemrik-cmd: the desktop's commands over standard input and output, for the tests. It runs
// the real `Desktop` over a drive folder: each input line {"id":…,"cmd":…,"args":{…}} gets
// one output line {"id":…,"ok":<reply>} or {"id":…,"error":"…"}, and every event sent to the
// window prints as {"event":…,"payload":…}. A line {"choose":[path or null, …]} gives the
// answers of the next file and folder dialogs in order (null: cancelled); each dialog shown
// prints as {"dialog":title}, and one with no answer left is cancelled. Built with the tests,
// never installed.
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/dispatch.hpp"
#include "pemrik_desktop/mcp_mode.hpp"
#include "pemrik_desktop/web.hpp"
#include "pemrik_desktop/whatsapp_mac.hpp"

#include "pemrik_core/links/install.hpp"

#include "pemrik_sync/telegram/install.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::ordered_json;

// Guards standard output. Answers and events can be printed from several threads, and each must
// stay a whole line.
std::mutex out_lock;

void print(const ordered_json& line) {
  // Indent -1 keeps the JSON on one line, which the one-line-per-message protocol depends on. The
  // replace handler turns invalid UTF-8 into U+FFFD where the default would throw. The text is
  // built before the lock is taken, so the lock covers only the writing.
  auto text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  std::lock_guard hold(out_lock);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output to a pipe is buffered in blocks. Without the flush, a test waiting for this
  // line before sending its next call would hang.
  std::fflush(stdout);
}

// A reply's JSON text as a value; text that isn't JSON (it never should be) as a string.
ordered_json as_json(const std::string& text) {
  // The false turns parse exceptions off, so bad text comes back as a discarded value to test for.
  auto value = ordered_json::parse(text, nullptr, false);
  return value.is_discarded() ? ordered_json(text) : value;
}

// Stands in for the window: events become output lines, and the dialogs take their answers from a
// queue that main fills through queue().
class Printer final : public pemrik_desktop::AppHandle {
public:
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload) override {
    // The payload is parsed first so that it nests as JSON; passed as it is, it would print as one
    // quoted string.
    print(ordered_json{{"event", event}, {"payload", as_json(std::string(payload))}});
    return {};
  }
  std::expected<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }

  // Appends to the answers still waiting. Any element that isn't a string, not just null, counts
  // as a cancelled dialog.
  void queue(const ordered_json& answers) {
    std::lock_guard hold(choices_lock_);
    for (const auto& answer : answers)
      choices_.push_back(answer.is_string() ? std::optional<std::string>(answer.get<std::string>()) : std::nullopt);
  }
  std::expected<std::optional<std::string>, std::string> choose_folder(std::string_view title) override {
    return next(title);
  }
  std::expected<std::optional<std::string>, std::string> choose_file(std::string_view title, std::string_view,
                                                                     const std::vector<std::string>&) override {
    return next(title);
  }
  std::expected<std::optional<std::string>, std::string> choose_save(std::string_view title, std::string_view,
                                                                     const std::vector<std::string>&, std::string_view) override {
    return next(title);
  }

private:
  // Answers every kind of dialog from the same queue, without waiting for one to arrive, so a
  // "choose" line must come before the call that opens the dialog. After {"choose":["/a",null]}
  // the first dialog gets /a, the second is cancelled by the null, and a third is cancelled
  // because the queue is empty.
  std::optional<std::string> next(std::string_view title) {
    // Printed before choices_lock_ is taken, so the two locks are never held together.
    print(ordered_json{{"dialog", title}});
    std::lock_guard hold(choices_lock_);
    if (choices_.empty()) return std::nullopt;
    auto answer = std::move(choices_.front());
    choices_.pop_front();
    return answer;
  }
  std::mutex choices_lock_;
  std::deque<std::optional<std::string>> choices_;
};

struct Options {
  std::filesystem::path drive = pemrik_desktop::default_root();
  std::filesystem::path exe = PEMRIK_DESKTOP_EXE;
  std::vector<std::string> picks;
  bool memory_secrets = false;
  std::string opener;
  // The ChatGPT service's identity issuer and API addresses (a fake's); empty: the service's own.
  std::string chatgpt_issuer;
  std::string chatgpt_api;
  // Seconds to wait, once input ends, for calls still running.
  int linger = 20;
};

int usage() {
  std::fprintf(stderr,
               "usage: pemrik-cmd [--drive D] [--exe PATH] [--pick PATH]... [--memory-secrets] [--opener PROG] "
               "[--chatgpt ISSUER API] [--linger S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As the desktop does at start; tests point it at the scripted TDLib with PEMRIK_TDJSON.
  pemrik_sync::telegram::install();
  Options options;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto flag = args[i];
    // Takes the next argument and moves i past it, so the loop doesn't read a value as a flag.
    // None at the end of the list.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string(args[++i]);
    };
    if (flag == "--memory-secrets") {
      options.memory_secrets = true;
      continue;
    }
    if (flag == "--chatgpt") {
      auto issuer = value();
      auto api = value();
      if (!issuer || !api) return usage();
      options.chatgpt_issuer = *issuer;
      options.chatgpt_api = *api;
      continue;
    }
    // Every flag from here on takes a value, so an unknown flag ends in usage() with or without
    // one.
    auto given = value();
    if (!given) return usage();
    if (flag == "--drive") options.drive = *given;
    else if (flag == "--exe") options.exe = *given;
    else if (flag == "--pick") options.picks.push_back(*given);
    else if (flag == "--opener") options.opener = *given;
    else if (flag == "--linger") options.linger = std::atoi(given->c_str());
    else return usage();
  }

  pemrik_core::links::install();
  pemrik_desktop::install_whatsapp_mac();
  Printer printer;
  pemrik_desktop::Desktop::Options made(options.drive, printer);
  if (options.memory_secrets) made.secrets = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  made.hooks.executable = [exe = options.exe]() -> std::expected<std::filesystem::path, std::string> { return exe; };
  made.hooks.open_web = pemrik_desktop::open_web;
  pemrik_desktop::use_endpoints_from_environment(made.hooks);
  // Set after the environment's endpoints, so the command line's values stand, empty ones
  // included.
  made.hooks.chatgpt_issuer = options.chatgpt_issuer;
  made.hooks.chatgpt_api = options.chatgpt_api;
  // Without an opener the address is only printed. With one, a shell runs it and the call waits
  // for it to end; a non-zero status is the error. The address goes in single quotes, and a quote
  // within it closes, escapes and reopens them: a'b becomes 'a'\''b'. The opener itself isn't
  // quoted, so it may carry arguments of its own.
  made.hooks.open_link = [opener = options.opener](std::string_view address) -> std::expected<void, std::string> {
    if (opener.empty()) {
      print(ordered_json{{"opened", address}});
      return {};
    }
    std::string command = opener + " '";
    for (char c : address) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
    if (std::system(command.c_str()) != 0) return std::unexpected("couldn't open " + std::string(address));
    return {};
  };
  // These three are declared outside the block so that they outlive the desktop, whose answers use
  // them from other threads.
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
  {
    pemrik_desktop::Desktop desktop(std::move(made));
    // Done before the first line is read, so that the first call already finds the picks.
    for (const auto& pick : options.picks) desktop.state().picked.lock()->insert(pick);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto call = ordered_json::parse(line, nullptr, false);
      // Checked before "cmd", so a line holding both only queues answers and gets no reply.
      if (call.is_object() && call.contains("choose") && call["choose"].is_array()) {
        printer.queue(call["choose"]);
        continue;
      }
      if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        print(ordered_json{{"id", nullptr}, {"error", "not a call: " + line}});
        continue;
      }
      // A call without an id is still run; its answer carries null.
      ordered_json id = call.value("id", ordered_json());
      auto arguments = call.contains("args") ? call["args"] : ordered_json::object();
      {
        // Counted before dispatch, as the answer may come before dispatch returns. The lock is
        // released first because the answer takes it too, and would deadlock if it were given on
        // this thread.
        std::lock_guard hold(lock);
        ++running;
      }
      auto routed = pemrik_desktop::dispatch(
          desktop, call["cmd"].get<std::string>(), arguments.dump(), [&, id](pemrik_desktop::Answer answer) {
            if (answer.kind == pemrik_desktop::Answer::Kind::Error)
              print(ordered_json{{"id", id}, {"error", answer.body}});
            else if (answer.kind == pemrik_desktop::Answer::Kind::Bytes)
              print(ordered_json{{"id", id}, {"bytes", answer.body.size()}});
            else
              print(ordered_json{{"id", id}, {"ok", as_json(answer.body)}});
            // Lowered only after the answer is printed; the other way round, the program could end
            // with the line unwritten.
            std::lock_guard hold(lock);
            --running;
            done.notify_all();
          });
      (void)routed;
    }
    // Input has ended. The wait stops when no call is running or the linger time is up. Leaving
    // the block releases this lock before the desktop is destroyed, so a late answer can still
    // take it.
    std::unique_lock hold(lock);
    done.wait_for(hold, std::chrono::seconds(options.linger), [&] { return running == 0; });
  }
  return 0;
}
