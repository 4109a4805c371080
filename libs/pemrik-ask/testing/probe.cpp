// pemrik-ask-probe: a test driver for the Ask library, built with the tests and never
// installed. It reads one JSON request per line, {"op": "<function>", ...arguments} or an
// array of them run at once, and answers each with {"ok": <result>} or {"error": "<sentence>"},
// after one {"event": ...} line per event the call streamed. Secrets are named by the
// environment variable that holds them ("key_env"), never given in a request. The ChatGPT
// sign-in ops keep their secrets in the store a request names ("store": "memory", the default,
// one for the probe's life, or "keychain", the Secret Service).
#include "pemrik_ask/actions.hpp"
#include "pemrik_ask/answer.hpp"
#include "pemrik_ask/asker.hpp"
#include "pemrik_ask/catalog.hpp"
#include "pemrik_ask/claude_code.hpp"
#include "pemrik_ask/conversation.hpp"
#include "pemrik_ask/runner.hpp"
#include "pemrik_ask/system_text.hpp"
#include "pemrik_ask/tool_definitions.hpp"

#include "pemrik_core/ask_chats.hpp"
#include "pemrik_core/drive.hpp"

#include "pemrik_sync/browser.hpp"
#include "pemrik_sync/chatgpt/client.hpp"
#include "pemrik_secrets/secret_store.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this for the program to declare. opener_of passes it to posix_spawnp, so the opener
// command gets the probe's own environment.
extern char** environ;

namespace {

using json = nlohmann::json;
namespace chats = pemrik_core::chats;
namespace catalog = pemrik_ask::catalog;

// A failed op: its sentence.
struct Refusal {
  // Reaches the request's "error" as it stands. Other standard exceptions get "the probe failed: "
  // in front, which tells a refusal by the library or an op from a malformed argument or a broken
  // probe.
  std::string sentence;
};

// Held for one whole line. The ops of an array run on threads of their own and stream events while
// others do, so without it their lines could mix.
std::mutex output;

// By default dump throws on a string that isn't valid UTF-8; with replace, bad bytes become U+FFFD
// and the line still goes out. Line feeds inside strings are escaped, so one value stays one line.
// The flush lets the reader see an event while its op is still running.
void emit(const json& line) {
  std::lock_guard lock(output);
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

// The context of one op: its arguments and where its events go.
struct Call {
  // Refers to the request held by main, which outlives the op because main joins its threads
  // before reading on.
  const json& args;
  // The op's position in an array request; empty for a request sent alone.
  std::optional<std::size_t> index;

  // A missing argument and one that isn't a string both give the default, so {"id": 5} reads as no
  // id.
  std::string text(const char* key, std::string otherwise = {}) const {
    auto at = args.find(key);
    return at != args.end() && at->is_string() ? at->get<std::string>() : otherwise;
  }
  // A missing list is empty, but an item that isn't a string throws, and answer reports it as a
  // probe failure.
  std::vector<std::string> texts(const char* key) const {
    std::vector<std::string> out;
    if (auto at = args.find(key); at != args.end() && at->is_array())
      for (const auto& item : *at) out.push_back(item.get<std::string>());
    return out;
  }
  // A missing argument is a shared null, so callers can compare without a lookup. The comparison
  // picks the default: value("x") == true is false when x is missing, while value("x") != false is
  // true.
  const json& value(const char* key) const {
    static const json none;
    auto at = args.find(key);
    return at == args.end() ? none : *at;
  }
  // The index tells the reader which op of an array an event belongs to, since their events can
  // arrive in any order.
  void event(const pemrik_ask::conversation::Event& event) const {
    json line = {{"event", pemrik_ask::conversation::event_json(event)}};
    if (index) line["index"] = *index;
    emit(line);
  }
};

void check(const pemrik_core::Status& status) {
  if (!status) throw Refusal{status.error().message()};
}

// Unwraps a result or ends the op by throwing its error as a Refusal. Errors that are plain
// strings are used as they are; other error types must have a message().
template <typename T, typename E>
T take(std::expected<T, E> result) {
  if (!result) {
    if constexpr (std::is_same_v<E, std::string>) {
      throw Refusal{result.error()};
    } else {
      throw Refusal{result.error().message()};
    }
  }
  return std::move(*result);
}

// Opens the drive anew for the op that asks, so nothing about it is kept from one request to the
// next.
pemrik_core::Drive drive_of(const Call& call) { return take(pemrik_core::Drive::open(call.text("drive"))); }

// Goes back to text because the library's parser reads text; a chat that parser rejects ends the
// op with its sentence.
chats::Chat chat_of(const json& value) { return take(chats::parse(value.dump())); }

// A missing list arrives as null, which iterates as empty. The first message that doesn't parse
// refuses the whole list.
std::vector<chats::Message> messages_of(const json& value) {
  std::vector<chats::Message> out;
  for (const auto& message : value) out.push_back(take(chats::parse_message(message.dump())));
  return out;
}

json turns_json(const std::vector<pemrik_ask::conversation::Turn>& turns) {
  json out = json::array();
  for (const auto& turn : turns) {
    if (const auto* user = std::get_if<pemrik_ask::conversation::UserTurn>(&turn)) {
      out.push_back({{"user", user->text}});
    } else {
      // The library serialises whole messages, so the parts are put in an otherwise empty one and
      // only "parts" is taken from its JSON.
      chats::Message holder;
      holder.parts = std::get<pemrik_ask::conversation::AssistantTurn>(turn).parts;
      out.push_back({{"assistant", json::parse(chats::to_json(holder))["parts"]}});
    }
  }
  return out;
}

std::vector<pemrik_ask::conversation::Turn> turns_of(const Call& call) {
  const auto messages = messages_of(call.value("messages"));
  // Taken once messages is complete: a vector that still grew could move its items and leave these
  // pointers dangling.
  std::vector<const chats::Message*> pointers;
  for (const auto& message : messages) pointers.push_back(&message);
  // Without a number here the budget is 1,000,000.
  const json& budget = call.value("budget");
  return pemrik_ask::conversation::turns(pointers, call.text("note"),
                                         budget.is_number() ? budget.get<std::uint64_t>() : 1'000'000);
}

// One registry for every change of the probe's life, as the desktop has one.
pemrik_ask::actions::Approvals& registry() {
  // Built at first use. C++ runs this initialisation once even when several threads arrive
  // together, so the ops of an array share the same registry.
  static pemrik_ask::actions::Approvals approvals;
  return approvals;
}

// A stop flag set after "stop_after_ms" when given.
struct TimedStop {
  std::atomic<bool> flag{false};
  std::atomic<std::int64_t> set_at{0};  // steady clock, when the flag was set
  std::thread timer;
  explicit TimedStop(const Call& call) {
    // Without a number no thread starts and the flag stays false for the whole call. The thread
    // holds this, so a TimedStop has to stay where it was built.
    if (const json& after = call.value("stop_after_ms"); after.is_number())
      timer = std::thread([this, ms = after.get<int>()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // The time is stored before the flag, so whoever sees the flag set also reads the right
        // time.
        set_at = std::chrono::steady_clock::now().time_since_epoch().count();
        flag = true;
      });
  }
  // How long after the flag was set the call ended; nothing when it was never set.
  std::optional<std::int64_t> ended_after_ms() const {
    // Callers ask for this straight after the call they measure; a later call would count the time
    // in between as well.
    if (!flag) return std::nullopt;
    const auto at = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(set_at.load()));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at).count();
  }
  ~TimedStop() {
    // Destroying a joinable thread would end the program, so the timer is waited for. It sleeps
    // its full time: with stop_after_ms 5000 and a call done after 100 ms, the op still answers at
    // about 5 s.
    if (timer.joinable()) timer.join();
  }
};

// The asker a request describes: {"kind", "url" (replaces the built address), "base" (the
// OpenAI-style constructor's), "key_env", "model" (a catalogue id or a model record),
// "second_ms" (the length of a second of retry pauses and stall limits), and for Claude Code
// "path", "mcp_command" and "mcp_args" (the drive's MCP server it starts)}.
pemrik_ask::Asker asker_of(const json& record) {
  // value() throws on anything but an object, so a request without "asker", which arrives here as
  // null, fails with an error instead of getting a default asker.
  const std::string kind = record.value("kind", "");
  const char* key = record.contains("key_env") ? std::getenv(record["key_env"].get<std::string>().c_str()) : nullptr;
  // An unset variable gives a null pointer, which a std::string must not be built from; it becomes
  // an empty key.
  const std::string secret = key ? key : "";
  pemrik_ask::Asker asker;
  if (kind == "anthropic") {
    asker = pemrik_ask::Asker::anthropic(secret);
  } else if (kind == "compatible") {
    asker = pemrik_ask::Asker::compatible(record.value("base", ""), secret);
  } else if (kind == "chatgpt") {
    asker.kind = catalog::Provider::ChatGpt;
    asker.key = secret;
  } else if (kind == "claudecode") {
    asker = pemrik_ask::Asker::claude_code(record.value("path", ""), {record.value("mcp_command", ""),
                                                                       record.value("mcp_args", std::vector<std::string>{})});
  } else {
    throw Refusal{"there's no asker kind called " + kind};
  }
  // Comes after the asker is built, so that it replaces the address the constructor chose.
  if (record.contains("url")) asker.url = record["url"].get<std::string>();
  if (const auto model = record.find("model"); model != record.end()) {
    if (model->is_string()) {
      // A string has to equal a built-in model's id exactly.
      for (const auto& known : catalog::built_in())
        if (known.id == model->get<std::string>()) asker.model = known;
      if (!asker.model) throw Refusal{"there's no catalogue model " + model->get<std::string>()};
    } else {
      // The parser reads a list of models, so the single record is wrapped in an array and taken
      // out again as the first entry.
      auto parsed = catalog::parse_models(json::array({*model}).dump());
      if (!parsed) throw Refusal{"the model record isn't one the catalogue reads"};
      asker.model = parsed->front();
    }
  }
  // With 10 here, a retry pause of 3 seconds lasts 3 × 10 = 30 ms.
  if (record.contains("second_ms")) asker.clock.second = std::chrono::milliseconds(record["second_ms"].get<int>());
  return asker;
}

// The record has to be an object, if only an empty one: value() throws on the null that a missing
// "options" gives. In an object, missing keys take the defaults written here.
pemrik_ask::AskOptions options_of(const json& record) {
  pemrik_ask::AskOptions options;
  options.model = record.value("model", "");
  options.model_name = record.value("model_name", "");
  options.vaults = record.value("vaults", std::vector<std::string>{});
  // One exchange that can't be read refuses the whole request, so an answer is not made from part
  // of a history.
  if (const auto history = record.find("history"); history != record.end())
    for (const auto& exchange : *history) options.history.push_back(take(pemrik_ask::read_exchange(exchange)));
  if (const auto photos = record.find("attachments"); photos != record.end())
    for (const auto& photo : *photos) options.attachments.push_back({photo.value("name", ""), photo.value("bytes", "")});
  options.max_steps = record.value("max_steps", 12u);
  // Left empty unless asked for. When set, it is the registry that actions.run_step also uses.
  if (record.value("allow_changes", false)) options.allow_changes = registry();
  options.include_archive = record.value("include_archive", false);
  return options;
}

// Uses the same holder message as turns_json to serialise the parts. A reply without a note has
// "note": null rather than no key.
json reply_json(const pemrik_ask::conversation::Reply& reply) {
  chats::Message holder;
  holder.parts = reply.parts;
  return json{{"parts", json::parse(chats::to_json(holder))["parts"]},
              {"sources", reply.sources},
              {"model", reply.model},
              {"model_name", reply.model_name},
              {"note", reply.note ? json(*reply.note) : json(nullptr)},
              {"provider", reply.provider},
              {"usage", {{"input", reply.usage.input}, {"output", reply.usage.output}}},
              {"stopped", reply.stopped}};
}

const pemrik_secrets::SecretStore& store_of(const Call& call) {
  // Both stores are statics, so the returned reference stays valid for the rest of the run, and a
  // secret written by secrets.set is there for a later chatgpt op that names the same store.
  static const pemrik_secrets::testing::MemorySecrets memory;
  static const pemrik_secrets::Keychain keychain;
  // A "store" that isn't a string also means memory; an unknown name is refused rather than
  // replaced by the default.
  const std::string name = call.text("store", "memory");
  if (name == "keychain") return keychain;
  if (name != "memory") throw Refusal{"there's no secret store called " + name};
  return memory;
}

// The client a request describes: {"service": {"issuer", "api", "registration_client_id",
// "resource"}} for a fake of the service, else the service's own addresses; "waits" in ms.
pemrik_sync::chatgpt::ChatGpt chatgpt_of(const Call& call) {
  namespace chatgpt = pemrik_sync::chatgpt;
  // With a service object, the client talks to the issuer and api given there, and "resource" is
  // the api address unless named. Anything else gives the client its built-in endpoints.
  const json& service = call.value("service");
  auto client = service.is_object()
                    ? chatgpt::ChatGpt::with_endpoints(
                          store_of(call), chatgpt::Endpoints::at(service.value("issuer", ""), service.value("api", "")),
                          chatgpt::Identity{service.value("issuer", ""), service.value("registration_client_id", ""),
                                            service.value("resource", service.value("api", ""))})
                    : chatgpt::ChatGpt(store_of(call));
  // An object sets both waits: {"browser": 2000} gives 2 s for the browser and 5 s for a request.
  // Without an object, the client keeps its own waits.
  if (const json& waits = call.value("waits"); waits.is_object()) {
    chatgpt::Waits chosen;
    chosen.browser = std::chrono::milliseconds(waits.value("browser", 300'000));
    chosen.request = std::chrono::milliseconds(waits.value("request", 5'000));
    client.set_waits(chosen);
  }
  return client;
}

// How the sign-in opens its address: the desktop's own opener (the default web browser), or
// the command a request names, started with the address appended. Both return at once.
pemrik_sync::chatgpt::Opener opener_of(const Call& call) {
  const json& open = call.value("open");
  if (!open.is_array()) return pemrik_sync::open_in_browser;
  std::vector<std::string> command = open.get<std::vector<std::string>>();
  // The command is captured by value, because the opener is called after this function has
  // returned.
  return [command](std::string_view address) -> pemrik_sync::Status {
    // A fresh copy for each call, since the captured command is const and argv needs pointers to
    // writable text.
    std::vector<std::string> words = command;
    words.emplace_back(address);
    // Filled after the address is added: growing words could move its strings and leave these
    // pointers dangling. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Fewer than two words means the command was empty and the address would be run as a program.
    // No shell is involved, so the address arrives as one argument whatever characters it holds.
    if (words.size() < 2 || ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      return pemrik_sync::fail(pemrik_sync::error::NoBrowser{"the opener couldn't be started"});
    // Waits for the child on a thread of its own, so the opener returns at once and the finished
    // child doesn't stay behind as a zombie. Its exit status is not looked at.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
  };
}

using Op = std::function<json(const Call&)>;

// Maps an op's name to the function that runs it. What a function returns goes under "ok", with
// null for ops that have no result, and a failure is thrown. The table is built once and only read
// afterwards, so the threads of an array request can look things up without a lock.
const std::map<std::string, Op, std::less<>>& ops() {
  static const std::map<std::string, Op, std::less<>> table = {
      {"chats.list",
       [](const Call& call) {
         // The library gives JSON as text. It is parsed again so that it nests in the answer as an
         // object and not as one quoted string.
         return json::parse(chats::to_json(take(chats::list(drive_of(call)))));
       }},
      {"chats.load", [](const Call& call) { return json::parse(chats::to_json(take(chats::load(drive_of(call), call.text("id"))))); }},
      {"chats.save",
       [](const Call& call) {
         check(chats::save(drive_of(call), chat_of(call.value("chat"))));
         return json(nullptr);
       }},
      {"chats.remove",
       [](const Call& call) {
         check(chats::remove(drive_of(call), call.text("id")));
         return json(nullptr);
       }},
      {"chats.show",
       [](const Call& call) {
         auto chat = chat_of(call.value("chat"));
         // Changes the chat from the request and sends it back; nothing is saved to the drive.
         check(chat.show(call.text("id")));
         return json::parse(chats::to_json(chat));
       }},
      {"chats.branch",
       [](const Call& call) {
         const auto chat = chat_of(call.value("chat"));
         json ids = json::array();
         for (const auto* message : chat.branch(call.text("id"))) ids.push_back(message->id);
         return ids;
       }},
      {"catalog.validate_url",
       [](const Call& call) {
         // The function returns the complaint, so null means the address is accepted.
         auto refusal = catalog::validate_url(call.text("url"));
         return refusal ? json(*refusal) : json(nullptr);
       }},
      {"catalog.is_local", [](const Call& call) { return json(catalog::is_local(call.text("url"))); }},
      {"catalog.built_in",
       [](const Call&) {
         json out = json::array();
         for (const auto& model : catalog::built_in()) out.push_back(catalog::to_json(model));
         return out;
       }},
      {"catalog.parse_service_models",
       [](const Call& call) {
         json out = json::array();
         for (const auto& model : catalog::parse_service_models(call.value("listing")))
           out.push_back(catalog::to_json(model));
         return out;
       }},
      {"catalog.service_models",
       [](const Call& call) {
         // An unset variable gives an empty key, not an error.
         const char* key = std::getenv(call.text("key_env").c_str());
         auto listed = take(catalog::service_models(call.text("url"), key ? key : ""));
         json out = json::array();
         for (const auto& model : listed) out.push_back(catalog::to_json(model));
         return out;
       }},
      {"catalog.local_models",
       [](const Call& call) {
         auto ids = catalog::local_models(call.text("url"));
         // Null means there was no list to give, which differs from an empty array.
         return ids ? json(*ids) : json(nullptr);
       }},
      {"catalog.models",
       [](const Call& call) {
         // Starts from default settings, not from any the user has saved, with the catalogue
         // address replaced when the request gives one.
         pemrik_core::config::AiSettings settings;
         if (call.value("catalog_url").is_string()) settings.catalog_url = call.text("catalog_url");
         json out = json::array();
         for (const auto& model : catalog::models(settings)) out.push_back(catalog::to_json(model));
         return out;
       }},
      {"system_text", [](const Call&) { return json(pemrik_ask::kSystemText); }},
      {"question_note", [](const Call& call) { return json(pemrik_ask::question_note(call.texts("vaults"))); }},
      {"tool_definitions", [](const Call& call) { return pemrik_ask::tool_definitions(call.value("changes") == true); }},
      {"turns", [](const Call& call) { return turns_json(turns_of(call)); }},
      {"claude_messages", [](const Call& call) { return pemrik_ask::conversation::claude_messages(turns_of(call)); }},
      {"chat_messages",
       [](const Call& call) {
         // Tools are on unless the request says false.
         return pemrik_ask::conversation::chat_messages(turns_of(call), call.value("tools") != false);
       }},
      {"responses_input",
       [](const Call& call) { return pemrik_ask::conversation::responses_input(turns_of(call), call.text("namespace", "drive")); }},
      {"scoped_access",
       [](const Call& call) {
         const auto access = take(pemrik_ask::scoped_access(drive_of(call), call.texts("vaults")));
         json allow = json::array();
         for (const auto& path : access.app()->allow) allow.push_back(path.str());
         return json{{"id", access.app()->id}, {"name", access.app()->name}, {"allow", allow}};
       }},
      {"run_step",
       [](const Call& call) {
         const auto drive = drive_of(call);
         const auto access = take(pemrik_ask::scoped_access(drive, call.texts("vaults")));
         // The countdown to the stop begins here, so opening the drive and working out the access
         // don't use it up.
         TimedStop stop(call);
         // Nothing names this again, but it has to live until the step is done: include_archive is
         // given here and not among the arguments of run_step.
         pemrik_ask::AnswerScope scope({}, call.value("include_archive") == true);
         std::vector<std::string> run_list;
         // Covers the step alone. Opening the drive before it and waiting for the stop timer after
         // it are not counted.
         const auto started = std::chrono::steady_clock::now();
         auto outcome = pemrik_ask::run_step(call.text("id", "call_0"), call.text("name"), call.value("args"), drive, access,
                                             [&](const auto& event) { call.event(event); }, run_list, stop.flag);
         const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
         return json{{"text", outcome.text}, {"error", outcome.error}, {"run_list", run_list}, {"took_ms", took.count()}};
       }},
      {"actions.run_step",
       [](const Call& call) {
         const auto drive = drive_of(call);
         const auto access = take(pemrik_ask::scoped_access(drive, call.texts("vaults")));
         std::atomic<bool> stop{false};
         // Empty with "registry": false, which runs the step with no approvals to ask through. Any
         // other value, or none, gives it the shared registry.
         std::optional<pemrik_ask::actions::Approvals> approvals;
         if (call.value("registry") != false) approvals = registry();
         // "allow" approves and "stop" sets the stop flag without deciding; any other word refuses
         // the change.
         const std::string decision = call.text("decide", "allow");
         const int after = call.value("after_ms").is_number() ? call.value("after_ms").get<int>() : 0;
         std::thread decider;
         // Stays at the clock's zero until a decision is made, which is how the code below knows
         // whether there was one.
         std::chrono::steady_clock::time_point decided;
         const auto sink = [&](const pemrik_ask::conversation::Event& event) {
           call.event(event);
           // Plays the user. The decision is made on another thread so that the sink can return to
           // the step while the delay runs. The id is copied because that thread goes on after the
           // event has been handed over.
           if (const auto* approval = std::get_if<pemrik_ask::conversation::Approval>(&event))
             decider = std::thread([&, id = std::string(approval->id)] {
               std::this_thread::sleep_for(std::chrono::milliseconds(after));
               // Taken just before the decision, so the time measured below includes how long the
               // step needs to notice it.
               decided = std::chrono::steady_clock::now();
               if (decision == "stop") {
                 stop = true;
               } else {
                 registry().decide(id, decision == "allow");
               }
             });
         };
         std::vector<std::string> changed;
         auto outcome = pemrik_ask::actions::run_step(call.text("id", "call_0"), call.text("name"), sink, approvals, drive,
                                                      access, call.value("args"), stop, changed);
         // Taken before the join, so waiting for the decider isn't counted as the step's time.
         const auto ended = std::chrono::steady_clock::now();
         // The join comes before decided is read. The decider writes that variable without a lock,
         // and a joinable thread must not reach its destructor.
         if (decider.joinable()) decider.join();
         // "pending" is read after the decision, so a test can see whether the step left an
         // approval behind in the registry.
         json out = {{"text", outcome.text}, {"error", outcome.error}, {"changed", changed},
                     {"pending", registry().pending()}};
         if (decided.time_since_epoch().count() != 0)
           out["ended_after_decision_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(ended - decided).count();
         return out;
       }},
      {"ask",
       [](const Call& call) {
         const auto asker = asker_of(call.value("asker"));
         const auto drive = drive_of(call);
         auto answer = take(asker.ask(drive, call.text("question"), [&](std::string_view label) {
           // This callback gets a bare label rather than an Event, so the event line is put
           // together here, with the index added as Call::event does.
           json line = {{"event", {{"kind", "ask-step"}, {"label", label}}}};
           if (call.index) line["index"] = *call.index;
           emit(line);
         }, options_of(call.value("options"))));
         return pemrik_ask::to_json(answer);
       }},
      // The answer to a stored chat's current thread, stored nowhere.
      {"reply",
       [](const Call& call) {
         const auto asker = asker_of(call.value("asker"));
         const auto drive = drive_of(call);
         const auto chat = take(chats::load(drive, call.text("chat")));
         // Holds pointers to the chat's messages, so chat has to stay alive until the reply is
         // done.
         const auto thread = chat.branch(chat.current.value_or(""));
         TimedStop stop(call);
         // The result isn't passed to take, because a failed reply should still carry its stop
         // time. A failure therefore arrives as {"ok": {"error": ...}} and not as a plain "error".
         auto replied = asker.reply(drive, thread, options_of(call.value("options")),
                                    [&](const auto& event) { call.event(event); }, stop.flag);
         // Read straight after the reply, before its JSON is built, so that work isn't counted.
         const auto after_stop = stop.ended_after_ms();
         json out = replied ? json{{"reply", reply_json(*replied)}} : json{{"error", replied.error().message()}};
         if (after_stop) out["ended_after_stop_ms"] = *after_stop;
         return out;
       }},
      {"title",
       [](const Call& call) {
         // Has no error form, since a failed title request gives the question's first words.
         return json(asker_of(call.value("asker")).title(call.text("question"), call.text("answer"), call.text("model")));
       }},
      {"clean_title",
       [](const Call& call) {
         auto title = pemrik_ask::clean_title(call.text("reply"));
         return title ? json(*title) : json(nullptr);
       }},
      {"fallback_title", [](const Call& call) { return json(pemrik_ask::fallback_title(call.text("question"))); }},
      {"split_sources",
       [](const Call& call) {
         auto [body, paths] = pemrik_ask::split_sources(call.text("text"));
         return json{{"text", body}, {"paths", paths}};
       }},
      {"describe", [](const Call& call) { return json(pemrik_ask::describe(call.text("name"), call.value("args"))); }},
      {"pemrik_title", [](const Call& call) { return json(pemrik_ask::pemrik_title(call.text("path"))); }},
      {"chatgpt.sign_in",
       [](const Call& call) {
         const auto status = take(chatgpt_of(call).sign_in(call.text("name", "Pemrik"), call.value("allow_plan") == true,
                                                            opener_of(call)));
         return json::parse(pemrik_sync::chatgpt::to_json(status));
       }},
      {"chatgpt.access_token_for",
       [](const Call& call) {
         // Without a number the margin is 1200 s, which is 20 minutes.
         const json& margin = call.value("margin_s");
         return json{{"token", take(chatgpt_of(call).access_token_for(
                                   std::chrono::seconds(margin.is_number() ? margin.get<std::int64_t>() : 1200)))}};
       }},
      {"chatgpt.status",
       [](const Call& call) { return json::parse(pemrik_sync::chatgpt::to_json(take(pemrik_sync::chatgpt::status(store_of(call))))); }},
      {"chatgpt.sign_out",
       [](const Call& call) {
         auto done = chatgpt_of(call).sign_out();
         if (!done) throw Refusal{done.error().message()};
         return json(nullptr);
       }},
      {"chatgpt.models",
       [](const Call& call) {
         json out = json::array();
         // Gives each model as the two-item array [id, name], not as an object.
         for (const auto& [id, name] : take(chatgpt_of(call).models())) out.push_back({id, name});
         return out;
       }},
      {"claude_code.find",
       [](const Call& call) {
         const json& path = call.value("path");
         const json& home = call.value("home");
         // With neither argument the library searches with its own defaults. As soon as one is
         // given both are passed on, and one that is missing or not a string goes in as nothing.
         // The views point into the request, which outlives the call.
         auto found = path.is_null() && home.is_null()
                          ? pemrik_ask::claude_code::find()
                          : pemrik_ask::claude_code::find(
                                path.is_string() ? std::optional<std::string_view>(path.get_ref<const std::string&>()) : std::nullopt,
                                home.is_string() ? std::optional<std::string_view>(home.get_ref<const std::string&>()) : std::nullopt);
         return found ? json(*found) : json(nullptr);
       }},
      {"claude_code.status",
       [](const Call& call) {
         const json& path = call.value("tool");
         // A given path is examined as it is; without one the library finds the tool itself.
         const auto status = path.is_string() ? pemrik_ask::claude_code::status_of(path.get<std::string>())
                                              : pemrik_ask::claude_code::status();
         return json::parse(pemrik_ask::claude_code::to_json_text(status));
       }},
      {"secrets.get",
       [](const Call& call) {
         auto value = take(store_of(call).get(call.text("name")));
         // Null means the store gave no value under that name, which is not an error.
         return value ? json(*value) : json(nullptr);
       }},
      {"secrets.set",
       [](const Call& call) {
         if (auto done = store_of(call).set(call.text("name"), call.text("value")); !done)
           throw Refusal{done.error().message()};
         return json(nullptr);
       }},
  };
  return table;
}

// Runs one request and turns the outcome into an object, failures included. Catching here matters
// most for arrays: a standard exception that left a thread's function would end the whole probe.
json answer(const json& request, std::optional<std::size_t> index) {
  try {
    // The order counts: on a const object, reading a key that isn't there is undefined, so
    // contains comes before the lookup.
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
      return {{"error", "a request is an object with an \"op\""}};
    const auto& table = ops();
    auto op = table.find(request["op"].get<std::string>());
    if (op == table.end()) return {{"error", "there's no op called " + request["op"].get<std::string>()}};
    return {{"ok", op->second(Call{request, index})}};
  } catch (const Refusal& refusal) {
    return {{"error", refusal.sentence}};
  } catch (const std::exception& failure) {
    return {{"error", std::string("the probe failed: ") + failure.what()}};
  }
}

}  // namespace

// Reads requests until the input ends. The next line is not read before the current one is
// answered, so a later request can't stop a running one; that is what "stop_after_ms" is for.
int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // With exceptions off, a line that doesn't parse comes back as a discarded value, gets its own
    // error line, and the probe reads on.
    json request = json::parse(line, nullptr, false);
    if (request.is_discarded()) {
      emit({{"error", "the line is not JSON"}});
      continue;
    }
    if (!request.is_array()) {
      emit(answer(request, std::nullopt));
      continue;
    }
    // Sized before the threads start, so each writes its own slot without a lock and no slot
    // moves. The answers keep the order of the requests, whichever op ends first.
    std::vector<json> answers(request.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < request.size(); ++i)
      threads.emplace_back([&, i] { answers[i] = answer(request[i], i); });
    for (auto& thread : threads) thread.join();
    // Sent as one line after the joins, so the events streamed by the ops come before it. An empty
    // array is answered with an empty array.
    emit(json(answers));
  }
}
