// Calls as the page makes them: arguments refused before any body runs, with their exact
// sentences; values read as declared; inline answers before the dispatcher returns and task
// answers after; one answer per call, whatever the body does.
#include "pemrik_desktop/command_table.hpp"
#include "pemrik_desktop/dispatch.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/unicode.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace pemrik_desktop {
namespace {

using testing::Harness;

// Every command of the table with a body that only counts its runs.
Harness::Options counting(std::atomic<int>& runs) {
  // The bodies keep a reference to runs, so the counter has to outlive the harness; the tests
  // declare it first for that reason. It is atomic because bodies of task commands can run at the
  // same time as other code.
  auto options = Harness::no_drive();
  // Giving every command a body means that no case can be answered with the "no code for it"
  // sentence by accident.
  for (const auto& command : commands())
    options.bodies.emplace_back(command.name, Body{[&runs](Desktop&, const Arguments&) {
                                  ++runs;
                                  return Answer::null();
                                }});
  return options;
}

TEST(Arguments, RefusalsComeBeforeTheBodyWithTheirSentences) {
  // The sentences are compared whole, so a change of wording, quoting or number format fails the
  // case.
  struct Case {
    const char* command;
    const char* args;
    const char* sentence;
  };
  // The integers lie one past their range: 4294967296 is 2^32 for u32, 2147483648 is 2^31 for i32.
  // 18446744073709551616 is 2^64, which no 64-bit integer holds, so the parser reads it as a
  // floating point number and the sentence speaks of a wrong type, not a wrong value. 1.0 is
  // refused for its type as well, though it is whole. An absent key and a null one give different
  // sentences, and keys repeated inside a nested value are refused.
  const Case cases[] = {
      {"chat_send", R"({"text": "hi"})", "command chat_send missing required key vaults"},
      {"read_text", R"({})", "command read_text missing required key path"},
      {"read_text", R"({"path": null})", "invalid args `path` for command `read_text`: invalid type: null, expected a string"},
      {"read_text", R"({"path": 5})", "invalid args `path` for command `read_text`: invalid type: integer `5`, expected a string"},
      {"read_text", R"({"path": "/a", "offset": -1})", "invalid args `offset` for command `read_text`: invalid value: integer `-1`, expected u64"},
      {"read_text", R"({"path": "/a", "limit": 1.5})", "invalid args `limit` for command `read_text`: invalid type: floating point `1.5`, expected u64"},
      {"read_text", R"({"path": "/a", "limit": 1.0})", "invalid args `limit` for command `read_text`: invalid type: floating point `1.0`, expected u64"},
      {"read_text", R"({"path": "/a", "limit": 18446744073709551616})",
       "invalid args `limit` for command `read_text`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"set_live", R"({"account": "a", "live": [], "recentDays": 4294967296, "removeCopy": false})",
       "invalid args `recentDays` for command `set_live`: invalid value: integer `4294967296`, expected u32"},
      {"set_telegram_app", R"({"apiId": 2147483648, "apiHash": "h"})",
       "invalid args `apiId` for command `set_telegram_app`: invalid value: integer `2147483648`, expected i32"},
      {"set_telegram_app", R"({"apiId": -2147483649, "apiHash": "h"})",
       "invalid args `apiId` for command `set_telegram_app`: invalid value: integer `-2147483649`, expected i32"},
      {"set_web_access", R"({"on": "yes"})", "invalid args `on` for command `set_web_access`: invalid type: string \"yes\", expected a boolean"},
      {"trash_items", R"({"paths": ["/a", 1]})", "invalid args `paths` for command `trash_items`: invalid type: integer `1`, expected a string"},
      {"trash_items", R"({"paths": "/a"})", "invalid args `paths` for command `trash_items`: invalid type: string \"/a\", expected a sequence"},
      {"set_mode", R"({"paths": [], "mode": "Active"})",
       "invalid args `mode` for command `set_mode`: unknown variant `Active`, expected one of `active`, `archive`, `excluded`"},
      {"activity", R"({"filter": {"all": 1}, "limit": 5})",
       "invalid args `filter` for command `activity`: invalid type: map, expected one of `all`, `ai`, `you`"},
      {"move_to_cloud", R"({"choice": {}})", "invalid args `choice` for command `move_to_cloud`: missing field `settings`"},
      {"move_to_cloud", R"({"choice": {"settings": {}, "settings": {}}})",
       "invalid args `choice` for command `move_to_cloud`: duplicate field `settings`"},
      {"move_to_cloud", R"({"choice": {"settings": {"region": "a", "region": "b"}}})",
       "invalid args `choice` for command `move_to_cloud`: duplicate field `region`"},
      {"move_to_cloud", R"({"choice": {"settings": {"provider": "ftp"}}})",
       "invalid args `choice` for command `move_to_cloud`: unknown variant `ftp`, expected `stand-in` or `s3`"},
      {"move_to_cloud", R"({"choice": {"settings": {}, "credentials": {"access_key": "k"}}})",
       "invalid args `choice` for command `move_to_cloud`: missing field `secret`"},
      {"move_to_cloud", R"({"choice": {"settings": {}, "test_only": null}})",
       "invalid args `choice` for command `move_to_cloud`: invalid type: null, expected a boolean"},
      {"setup_cloud", R"({"choice": null, "code": "", "recovery": true, "deviceName": "", "welcome": true})",
       "invalid args `choice` for command `setup_cloud`: invalid type: null, expected struct CloudChoice"},
      {"chat_send", R"({"text": "", "vaults": [], "photo": ["a", "b", "c"]})",
       "invalid args `photo` for command `chat_send`: invalid length 3, expected struct AttachedPhoto with 2 elements"},
      {"chat_send", R"({"text": "", "vaults": [], "photo": {"name": "a"}})",
       "invalid args `photo` for command `chat_send`: missing field `image`"},
      {"chat_send", R"({"text": "", "vaults": [], "photo": {"name": "a", "image": "", "name": "b"}})",
       "invalid args `photo` for command `chat_send`: duplicate field `name`"},
      {"ask_ai", R"({"question": "q", "vaults": [], "history": [{"question": "q", "answer": "a"}, {"question": "q"}]})",
       "invalid args `history` for command `ask_ai`: missing field `answer`"},
      // An arguments value that is not an object has no keys.
      {"read_text", R"([1])", "command read_text missing required key path"},
      {"read_text", R"({"path": )",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 10"},
  };
  std::atomic<int> runs = 0;
  Harness harness(counting(runs));
  // The command and its arguments are printed on failure, since the loop makes all cases fail on
  // the same line.
  for (const auto& c : cases) EXPECT_EQ(harness.call(c.command, c.args).answer, Answer::error(c.sentence)) << c.command << " " << c.args;
  // Checked after all the calls: a body that ran and was then overruled by a refusal would still
  // be counted here.
  EXPECT_EQ(runs, 0);
}

TEST(Arguments, ExtraKeysNullOptionalsAndEveryTypeReachTheBody) {
  // The accepted side of the same limits: -2147483648 is the lowest i32, 4294967295 the highest
  // u32 and 18446744073709551615 the highest u64. Optional values may be null or absent, and
  // unknown keys are ignored at the top and inside a nested value. A struct may also come as an
  // array with its fields in order, as with the photo and the earlier question. The bare 5 has no
  // keys, which is enough for a command that requires none.
  const char* accepted[][2] = {
      {"read_text", R"({"path": "/a", "offset": null, "unknown": {"deep": [1]}})"},
      {"set_telegram_app", R"({"apiId": -2147483648, "apiHash": "h"})"},
      {"set_live", R"({"account": "a", "live": [], "recentDays": 4294967295, "removeCopy": true})"},
      {"optimize_originals", R"({"optimize": true, "limitBytes": 18446744073709551615})"},
      {"move_to_cloud", R"({})"},
      {"move_to_cloud", R"({"choice": {"settings": {}, "credentials": null, "other": 1}})"},
      {"chat_send", R"({"text": "", "vaults": [], "photo": ["a", "b"]})"},
      {"activity", R"({"filter": "you", "limit": 0})"},
      {"ask_ai", R"({"question": "q", "vaults": [], "history": [["an earlier question", "its answer"]]})"},
      {"vault_details", R"(5)"},
  };
  std::atomic<int> runs = 0;
  Harness harness(counting(runs));
  for (const auto& [command, args] : accepted) EXPECT_EQ(harness.call(command, args).answer, Answer::null()) << command << " " << args;
  // The null answers alone show no refusal; the count adds that the bodies ran once for each entry
  // in total.
  EXPECT_EQ(runs, std::size(accepted));
}

// Each body writes what it read into its answer, so the expected text shows both the value and the
// type it was read as.
TEST(Arguments, BodiesReadTheValuesAsDeclared) {
  auto options = Harness::no_drive();
  options.bodies.emplace_back("read_text", Body{[](Desktop&, const Arguments& args) {
                                // The optional itself is tested, not the number in it, so an
                                // offset of 0 prints "0" while an absent one prints "none".
                                auto offset = args.maybe<std::uint64_t>("offset");
                                return Answer::value(args.get<std::string>("path") + " " + (offset ? std::to_string(*offset) : "none") + " " +
                                                     (args.maybe<std::uint64_t>("limit") ? "limit" : "none"));
                              }});
  options.bodies.emplace_back("restore_cloud", Body{[](Desktop&, const Arguments& args) {
                                // The body reads the optional choice and its credentials without
                                // checking for them, so the call below has to send both.
                                const auto choice = args.maybe<CloudChoice>("choice");
                                return Answer::value(choice->settings.region + " " + choice->settings.bucket + " " +
                                                     choice->credentials->access_key + " " + choice->credentials->secret +
                                                     (choice->test_only ? " test" : ""));
                              }});
  options.bodies.emplace_back("chat_send", Body{[](Desktop&, const Arguments& args) {
                                const auto photo = args.maybe<AttachedPhoto>("photo");
                                return Answer::value(photo->name + "=" + photo->image + " " + std::to_string(args.get<std::vector<std::string>>("vaults").size()));
                              }});
  options.bodies.emplace_back("ask_ai", Body{[](Desktop&, const Arguments& args) {
                                // Takes the second exchange, so a list of fewer than two makes
                                // at() throw.
                                const auto& history = args.get<std::vector<pemrik_ask::Exchange>>("history");
                                return Answer::value(history.at(1).question + history.at(1).answer);
                              }});
  options.bodies.emplace_back("set_mode", Body{[](Desktop&, const Arguments& args) {
                                return Answer::value(std::string(pemrik_core::modes::to_string(args.get<pemrik_core::modes::Mode>("mode"))));
                              }});
  options.bodies.emplace_back("set_telegram_app", Body{[](Desktop&, const Arguments& args) {
                                return Answer::value(std::to_string(args.get<std::int32_t>("apiId")));
                              }});
  Harness harness(std::move(options));
  EXPECT_EQ(harness.call("read_text", R"({"path": "/notes"})").answer, Answer::value("/notes none none"));
  EXPECT_EQ(harness.call("read_text", R"({"path": "/notes", "offset": 0, "limit": 7})").answer, Answer::value("/notes 0 limit"));
  // The unknown "x" among the credentials is skipped, and the fields beside it are still read.
  EXPECT_EQ(harness.call("restore_cloud", R"({"recoveryKey": "k", "choice": {"settings": {"region": "eu", "bucket": "b"},
            "credentials": {"access_key": "AK", "secret": "S", "x": 1}, "test_only": true}})").answer,
            Answer::value("eu b AK S test"));
  // The photo's fields are matched by key, not by position: "image" is sent first, yet the name
  // lands in front. The image reaches the body as the text that was sent, still encoded.
  EXPECT_EQ(harness.call("chat_send", R"({"text": "", "vaults": ["a", "b"], "photo": {"image": "aGk=", "name": "cat.jpg"}})").answer,
            Answer::value("cat.jpg=aGk= 2"));
  // The second exchange sends its answer before its question; question "3" followed by answer "4"
  // gives "34".
  EXPECT_EQ(harness.call("ask_ai", R"({"question": "q", "vaults": [], "history": [{"question": "1", "answer": "2"}, {"answer": "4", "question": "3"}]})").answer,
            Answer::value("34"));
  EXPECT_EQ(harness.call("set_mode", R"({"paths": [], "mode": "archive"})").answer, Answer::value("archive"));
  EXPECT_EQ(harness.call("set_telegram_app", R"({"apiId": -12, "apiHash": ""})").answer, Answer::value("-12"));
  // Repeated keys of the arguments object itself: the last one counts.
  EXPECT_EQ(harness.call("read_text", R"({"path": "/a", "path": "/b"})").answer, Answer::value("/b none none"));
}

// Every command of the table has its body; an empty body stands for a program that lacks
// one, a fault it must still answer.
Harness::Options without_bodies(std::initializer_list<const char*> names) {
  auto options = Harness::no_drive();
  // Names that aren't listed keep whatever the harness gives them, so a test empties only the
  // commands it calls.
  for (const char* name : names) options.bodies.emplace_back(name, Body{});
  return options;
}

TEST(Dispatch, CommandsWithoutABodySayTheProgramHasNoCodeForThem) {
  Harness harness(without_bodies({"sync_cloud_now", "linkedin_open"}));
  EXPECT_EQ(harness.call("sync_cloud_now").answer, Answer::error("the command sync_cloud_now can't be run: this program has no code for it"));
  EXPECT_EQ(harness.call("linkedin_open").answer, Answer::error("the command linkedin_open can't be run: this program has no code for it"));
  // The arguments are read first.
  EXPECT_EQ(harness.call("connect_github", R"({"vault": "work"})").answer, Answer::error("command connect_github missing required key token"));
}

TEST(Dispatch, InlineCommandsAnswerBeforeTheDispatcherReturnsAndTasksAfter) {
  Harness harness(Harness::no_drive());
  // Only the time of this answer matters here, not its content. The flag tells whether the answer
  // had arrived by the time the dispatcher returned to its caller.
  auto stop = harness.call("chat_stop", R"({"chatId": "c1"})");
  EXPECT_TRUE(stop.before_return);
  auto web = harness.call("set_web_access", R"({"on": true})");
  EXPECT_FALSE(web.before_return);
  // This error needs a look at the drive, so the call got past its arguments and into the
  // command's own work.
  EXPECT_EQ(web.answer, Answer::error("no Pemrik drive at " + harness.root().string() + " (make one with Create my drive in the Pemrik window first)"));
  // Refusals follow the same road.
  EXPECT_TRUE(harness.call("chat_stop").before_return);
  EXPECT_FALSE(harness.call("set_web_access").before_return);
  EXPECT_TRUE(harness.call("nope").before_return);
}

TEST(Dispatch, TasksRunTogetherAndFinishInAnyOrder) {
  // Declared before the harness because the second body keeps a reference to it. The first body
  // waits on the shared future, which, unlike a plain future, can be copied into the lambda.
  std::promise<void> second_done;
  auto first_may_end = second_done.get_future().share();
  auto options = Harness::no_drive();
  // Holds its task until the other body has run. If tasks ran one after another, the second would
  // never get its turn and the test would hang instead of failing.
  options.bodies.emplace_back("details", Body{[first_may_end](Desktop&, const Arguments&) {
                                first_may_end.wait();
                                return Answer::value("\"first\"");
                              }});
  // A promise can be set only once, so this body is good for a single call.
  options.bodies.emplace_back("reveal", Body{[&second_done](Desktop&, const Arguments&) {
                                second_done.set_value();
                                return Answer::value("\"second\"");
                              }});
  Harness harness(std::move(options));
  // start() doesn't wait for the answer, which leaves the test free to make the call that releases
  // this one.
  auto first = harness.start("details", R"({"path": "/a"})");
  auto second = harness.call("reveal", R"({"path": "/b"})");
  EXPECT_EQ(second.answer, Answer::value("\"second\""));
  EXPECT_EQ(first.wait().answer, Answer::value("\"first\""));
}

TEST(Dispatch, ABodyThatThrowsIsAnsweredOnceWithItsText) {
  auto options = Harness::no_drive();
  // An exception with a message is answered with that message. The thrown 42 below carries none,
  // so its answer is a fixed sentence naming the command.
  options.bodies.emplace_back("details", Body{[](Desktop&, const Arguments&) -> Answer { throw std::runtime_error("the index is gone"); }});
  options.bodies.emplace_back("copy_text", Body{[](Desktop&, const Arguments&) -> Answer { throw 42; }});
  options.bodies.emplace_back("linkedin_open", Body{});
  options.bodies.emplace_back("reveal", Body{[](Desktop&, const Arguments& args) {
                                // A body that reads what its command doesn't declare.
                                return Answer::value(args.get<std::string>("name"));
                              }});
  Harness harness(std::move(options));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(harness.call("details", R"({"path": "/a"})").answer, Answer::error("the index is gone"));
  EXPECT_EQ(harness.call("copy_text", R"({"text": "t"})").answer, Answer::error("the command copy_text failed unexpectedly"));
  // "reveal" was called with the path it requires, so the arguments pass and the fault shows only
  // when the body asks for `name`.
  EXPECT_EQ(harness.call("reveal", R"({"path": "/a"})").answer,
            Answer::error("the command reads `name`, which it doesn't declare with that type"));
  // This ends the capture started above, so it has to follow all three failing calls.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Each failure is also printed with the command's name in front. For copy_text the name
  // therefore appears twice, once as the prefix and once in the sentence itself.
  EXPECT_NE(printed.find("pemrik: details: the index is gone\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("pemrik: copy_text: the command copy_text failed unexpectedly\n"), std::string::npos) << printed;
  // The next call is handled as usual.
  EXPECT_EQ(harness.call("linkedin_open").answer, Answer::error("the command linkedin_open can't be run: this program has no code for it"));
}

TEST(Dispatch, SentencesAreTextEvenWhenTheCallIsNot) {
  Harness harness(Harness::no_drive());
  // The byte 0xff never occurs in valid UTF-8, so the arguments fail in the parser, before any key
  // is looked up.
  const auto refused = harness.call("read_text", "{\"path\": \"\xff\"}").answer;
  EXPECT_TRUE(refused.body.starts_with("syntax error while parsing value - invalid string: ill-formed UTF-8 byte")) << refused.body;
  // valid_utf8 gives back the same text only when nothing in it had to be replaced, so equality
  // means that the sentence doesn't carry the bad byte on to the page.
  EXPECT_EQ(refused.body, pemrik_core::unicode::valid_utf8(refused.body));
}

TEST(Dispatch, ThePagesMessageFormCarriesTheNameAndTheArguments) {
  Harness harness(without_bodies({"find_person_named"}));
  // call() takes the name and the arguments apart; here both come in one message, and the
  // sentences are the same as for a direct call.
  EXPECT_EQ(harness.call_message(R"({"cmd": "read_text", "args": {}})").answer, Answer::error("command read_text missing required key path"));
  // Names are matched with their case, so a capital letter makes the command unknown.
  EXPECT_EQ(harness.call_message(R"({"cmd": "Read_text", "args": {}})").answer, Answer::error("Command Read_text not found"));
  // The repeated key has to survive the unpacking of the message: a parsed nlohmann object keeps a
  // single value for each key, and the duplicate would go unnoticed.
  EXPECT_EQ(harness.call_message(R"({"cmd": "move_to_cloud", "args": {"choice": {"settings": {}, "settings": {}}}})").answer,
            Answer::error("invalid args `choice` for command `move_to_cloud`: duplicate field `settings`"));
  EXPECT_EQ(harness.call_message(R"({"cmd": "find_person_named", "args": {"name": "Ann"}})").answer, Answer::error("the command find_person_named can't be run: this program has no code for it"));
  // A message that isn't an object has no command to name, so the answer explains the form of a
  // call instead.
  EXPECT_EQ(harness.call_message(R"(["read_text"])").answer, Answer::error("a call is an object with the command's name under \"cmd\""));
}

}  // namespace
}  // namespace pemrik_desktop
