// Feeds arbitrary bytes to the command dispatcher as calls from the page: records split at
// NUL bytes, each either a posted message ({"cmd", "args"}) or a name, a line feed and the
// arguments' JSON. Every command gets a body that reads each declared argument with the type
// it declares. Nothing may crash, and every call is answered exactly once.
#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/dispatch.hpp"
#include "pemrik_desktop_testing/manual_clock.hpp"
#include "pemrik_desktop_testing/recorder.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/error.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

using namespace pemrik_desktop;

// The value read is thrown away; what is tested is whether the getter accepts an argument that the
// dispatcher let through.
template <typename T>
void read_one(const Arguments& args, const Parameter& parameter) {
  if (parameter.optional) (void)args.maybe<T>(parameter.key);
  else (void)args.get<T>(parameter.key);
}

// Reads every declared argument as its declared type: the reader and the getters must agree.
Answer read_all(const Command& command, const Arguments& args) {
  for (const auto& parameter : command.args) {
    switch (parameter.type) {
      case ArgType::Text: read_one<std::string>(args, parameter); break;
      case ArgType::Bool: read_one<bool>(args, parameter); break;
      // Both unsigned types are read through the 64-bit getter.
      case ArgType::U64:
      case ArgType::U32: read_one<std::uint64_t>(args, parameter); break;
      case ArgType::I32: read_one<std::int32_t>(args, parameter); break;
      case ArgType::TextList: read_one<std::vector<std::string>>(args, parameter); break;
      case ArgType::Mode: read_one<pemrik_core::modes::Mode>(args, parameter); break;
      case ArgType::CloudChoice: read_one<CloudChoice>(args, parameter); break;
      case ArgType::AttachedPhoto: read_one<AttachedPhoto>(args, parameter); break;
      case ArgType::ExchangeList: read_one<std::vector<pemrik_ask::Exchange>>(args, parameter); break;
      case ArgType::ActivityFilter: read_one<pemrik_core::activity::Filter>(args, parameter); break;
    }
  }
  return Answer::null();
}

// Built once and shared by all inputs. The desktop is declared last so that it is destroyed first,
// while the recorder and clock it was given still exist.
struct Fixture {
  testing::Recorder app;
  testing::ManualClock clock;
  std::unique_ptr<Desktop> desktop;

  Fixture() {
    Desktop::Options options("/nonexistent/pemrik-fuzz", app);
    options.clock = &clock;
    options.workers = 4;
    // Swaps every command's real body for read_all, so a call exercises the routing and argument
    // checks without doing the command's work. Each body keeps a reference to its table entry,
    // which must outlive the desktop.
    for (const auto& command : commands())
      options.bodies.replace(command.name, Body{[&command](Desktop&, const Arguments& args) { return read_all(command, args); }});
    desktop = std::make_unique<Desktop>(std::move(options));
  }
};

// The tally for one input, shared with every reply so that it lives as long as any of them.
// `answered` counts calls with at least one answer, so a second answer to one call can't hide the
// lack of one to another.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> counts;
  std::size_t answered = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> records;
  // The <= keeps the empty record after a final NUL: "a" and a NUL give "a" and "", and empty
  // input gives one empty record. Each record is a call that must be answered.
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    records.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  auto answers = std::make_shared<Answers>();
  answers->counts.assign(records.size(), 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    Reply reply = [answers, i](Answer answer) {
      // The sentence must come through valid_utf8 unchanged, so any invalid byte in it aborts.
      if (answer.kind == Answer::Kind::Error && answer.body != pemrik_core::unicode::valid_utf8(answer.body)) {
        std::fprintf(stderr, "an error sentence is not UTF-8\n");
        std::abort();
      }
      // This opening marks a getter's refusal. As read_all asks only for declared arguments with
      // their declared types, it means that the argument check and the getters disagree.
      if (answer.kind == Answer::Kind::Error && answer.body.starts_with("the command reads")) {
        std::fprintf(stderr, "a body read an argument it declares, and the reader refused it: %s\n", answer.body.c_str());
        std::abort();
      }
      std::lock_guard lock(answers->mutex);
      if (++answers->counts[i] == 1) ++answers->answered;
      answers->changed.notify_all();
    };
    const auto record = records[i];
    if (record.starts_with('{')) {
      dispatch_message(*fixture.desktop, record, std::move(reply));
    } else {
      // Without a line feed the whole record is the name and the arguments are {}. With one at the
      // very end, the arguments are empty text instead, which tests a different path.
      const std::size_t line = std::min(record.find('\n'), record.size());
      const auto args = line < record.size() ? record.substr(line + 1) : std::string_view("{}");
      dispatch(*fixture.desktop, record.substr(0, line), args, std::move(reply));
    }
  }
  // Replies may come from the desktop's workers in any order. The wait gives up the lock so that
  // they can record themselves, and a call still unanswered after 20 seconds aborts.
  std::unique_lock lock(answers->mutex);
  if (!answers->changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers->answered == records.size(); })) {
    std::fprintf(stderr, "a call was never answered\n");
    std::abort();
  }
  // The wait only shows that each call has an answer; this finds those that got more than one.
  for (int count : answers->counts)
    if (count != 1) {
      std::fprintf(stderr, "a call was answered %d times\n", count);
      std::abort();
    }
  return 0;
}
