// The Telegram client against the scripted TDLib, loaded by the real pemrik-td.
#include "pemrik_sync/syncer.hpp"
#include "pemrik_sync/telegram/client.hpp"
#include "pemrik_sync/telegram/install.hpp"
#include "pemrik_sync/telegram/sign_in.hpp"

#include "sync_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const pemrik_core::config::TelegramApp kApp{12345, "0123456789abcdef0123456789abcdef"};
// Begins the sentences that are about the sign-in steps. Errors passed on from Telegram come
// without it.
const std::string kAt = "Telegram sign-in didn't finish: ";

std::string message_of(const Error& e) { return e.message(); }

// The scripted TDLib for one test: where its script and request log are, and the private
// data folder the sessions go in.
class FakeTdlib {
public:
  // The environment reaches the whole process and the programs it starts, so there can be only one
  // of these at a time, and it must exist before a client is opened.
  FakeTdlib() {
    ::setenv("XDG_DATA_HOME", (folder_.path() / "data").c_str(), 1);
    ::setenv("PEMRIK_TDJSON", PEMRIK_FAKE_TDJSON, 1);
    ::setenv("PEMRIK_FAKE_TD", script_path().c_str(), 1);
    ::setenv("PEMRIK_FAKE_TD_LOG", (folder_.path() / "requests.log").c_str(), 1);
    // By default the code 12345 finishes the sign-in, with no password asked for. The username has
    // an "@" that the account name must lose.
    script = json{{"code", "12345"},
                  {"me", {{"id", 70}, {"first_name", "Ann"}, {"last_name", "Lee"}, {"username", "@ann"}}},
                  {"users", json::array({{{"id", 71}, {"first_name", "Bo"}, {"last_name", ""}},
                                         {{"id", 72}, {"first_name", "Helper"}, {"bot", true}}})},
                  {"chats", json::array()}};
    write();
  }
  // Unsets the variables, so a later test in the process can't reach the fake or this folder,
  // which is deleted right after.
  ~FakeTdlib() {
    for (const char* name : {"XDG_DATA_HOME", "PEMRIK_TDJSON", "PEMRIK_FAKE_TD", "PEMRIK_FAKE_TD_LOG"}) ::unsetenv(name);
  }
  std::filesystem::path script_path() const { return folder_.path() / "script.json"; }
  void write() { write(script); }
  // Writes the given script and leaves `script` as it was, which lets a test try changes one at a
  // time. The temporary stream closes at the end of the statement, so the file is complete when
  // the next client starts.
  void write(const json& changed) { std::ofstream(script_path()) << changed.dump(); }
  // The error code keeps a missing folder from throwing: before the first sign-in the list is
  // simply empty.
  std::vector<std::string> sessions() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "data" / "Pemrik" / "telegram", ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Collects the logged requests of one type in the order they were sent. Parsing doesn't throw,
  // and a line that isn't a JSON object is passed over.
  std::vector<json> requests(std::string_view type) const {
    std::vector<json> found;
    std::ifstream log(folder_.path() / "requests.log");
    for (std::string line; std::getline(log, line);) {
      auto request = json::parse(line, nullptr, false);
      if (request.is_object() && request.value("@type", "") == type) found.push_back(request);
    }
    return found;
  }
  // A finished sign-in's keychain text.
  std::string signed_in() {
    auto sign_in = SignIn::start(kApp, "+1 555 010 0100", {});
    EXPECT_TRUE(sign_in) << sign_in.error().message();
    EXPECT_TRUE((*sign_in)->code("12345", {}));
    auto finished = (*sign_in)->finish();
    EXPECT_TRUE(finished) << finished.error().message();
    return finished->second;
  }

  json script;

private:
  pemrik_core::testing::TempFolder folder_;
};

// The second base is constructed before the members, so the reference below binds to a script that
// is already filled and written.
class TelegramFake : public ::testing::Test, public FakeTdlib {
protected:
  json& script_ = script;
};

// A phone number loses its spaces, brackets and hyphens; six digits pass and five don't. A code
// keeps its digits, so "abc" becomes empty. A password loses only the line break at its end,
// because spaces may belong to it: " pw \r\n" gives " pw ".
TEST(TelegramSignInTexts, PhoneAndCodeAreCleanedAsTyped) {
  EXPECT_EQ(phone_text("+1 (555) 010-0100").value(), "+15550100100");
  EXPECT_EQ(phone_text("555010").value(), "555010");
  EXPECT_EQ(message_of(phone_text("+12345").error()),
            kAt + "enter your phone number with its country code, like +1 555 010 0100");
  EXPECT_EQ(code_text("12 345"), "12345");
  EXPECT_EQ(code_text("abc"), "");
  EXPECT_EQ(password_text(" pw \r\n"), " pw ");
  EXPECT_EQ(password_text("pw\n"), "pw");
  // With no username and a blank first name the id is the last resort. A username goes before the
  // first name and loses its leading "@" signs.
  EXPECT_EQ(account_name(User{99, "", " ", "", ""}), "99");
  EXPECT_EQ(account_name(User{99, "@@ann", "Ann", "", ""}), "ann");
}

// Takes one sign-in through its states and tries the wrong call in each. A wrong code or password
// leaves the state as it was, so the same object can go on to the right one.
TEST_F(TelegramFake, SignsInThroughCodeAndPasswordAndKeepsOnlyTheFinishedFolder) {
  // A password in the script makes the accepted code lead to a second step instead of the end.
  script_["password"] = "secret pw";
  script_["hint"] = "the usual";
  write();
  auto sign_in = SignIn::start(kApp, "+1 555 010 0100", {});
  ASSERT_TRUE(sign_in) << sign_in.error().message();
  EXPECT_EQ(requests("setAuthenticationPhoneNumber").at(0)["phone_number"], "+15550100100");
  const auto parameters = requests("setTdlibParameters").at(0);
  EXPECT_EQ(parameters["device_model"], "Pemrik");
  EXPECT_FALSE(parameters["use_message_database"].get<bool>());
  // The session folder exists from the start, before Telegram has accepted anything, so a sign-in
  // given up has something to remove.
  ASSERT_EQ(sessions().size(), 1u);

  // The code hasn't been accepted yet, so a password is out of turn and is refused.
  EXPECT_EQ(message_of((*sign_in)->password("x", {}).error()), kAt + "no password is needed now");
  EXPECT_EQ(message_of((*sign_in)->code("1 2", {}).error()), kAt + "that code isn't right \u2014 check the latest one Telegram sent");
  EXPECT_EQ(message_of((*sign_in)->code("", {}).error()), kAt + "that code isn't right \u2014 check the latest one Telegram sent");
  // The space is removed before the code is sent, so this is 12345. "1 2" above became 12 and was
  // refused.
  auto step = (*sign_in)->code("123 45", {});
  ASSERT_TRUE(step) << step.error().message();
  EXPECT_TRUE(step->password_wanted);
  EXPECT_EQ(step->hint, "the usual");
  // Once accepted, a code can't be given again, and `finish` is refused while the password is
  // still wanted.
  EXPECT_EQ(message_of((*sign_in)->code("12345", {}).error()), kAt + "the code was given already");
  EXPECT_EQ(message_of((*sign_in)->finish().error()), kAt + "the sign-in isn't finished yet");
  // The desktop drops a sign-in after `finish` whatever it answers; this one goes on.
  EXPECT_EQ(message_of((*sign_in)->password("wrong", {}).error()), kAt + "that password isn't right");
  step = (*sign_in)->password("secret pw\r\n", {});
  ASSERT_TRUE(step) << step.error().message();
  EXPECT_FALSE(step->password_wanted);
  auto finished = (*sign_in)->finish();
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_EQ(finished->first, "ann");
  // Dropping a finished sign-in must leave its folder, which `restore` and `stat` then look for.
  // The abandoned one below loses its folder in the same call.
  sign_in->reset();
  auto session = restore(finished->second);
  ASSERT_TRUE(session);
  struct stat info{};
  ASSERT_EQ(::stat(folder_of(*session).c_str(), &info), 0);
  // The mask leaves out the file type bits of `st_mode`. 0700 lets only the owner into the folder
  // that holds the session.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second sign-in gets a folder of its own, so dropping it can't touch the finished session.
  auto abandoned = SignIn::start(kApp, "+1 555 010 0100", {});
  ASSERT_TRUE(abandoned);
  EXPECT_EQ(sessions().size(), 2u);
  abandoned->reset();
  EXPECT_EQ(sessions(), std::vector<std::string>{session->folder}) << "a sign-in dropped removes its folder";
}

// Each case makes `start` itself fail, and the folder made for the attempt must be gone
// afterwards.
TEST_F(TelegramFake, SignInStatesTheirSentences) {
  struct Case {
    const char* what;
    json change;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"no account", {{"after_phone", "registration"}},
       kAt + "there's no Telegram account with that number \u2014 make one in the Telegram app first"},
      {"an e-mail step", {{"after_phone", "email"}},
       kAt + "Telegram wants a step Pemrik can't show (an e-mail address or a payment) \u2014 finish signing in on your "
             "phone first, then try again"},
      {"unknown number", {{"errors", {{"setAuthenticationPhoneNumber", {{"code", 400}, {"message", "PHONE_NUMBER_INVALID"}}}}}},
       kAt + "Telegram doesn't know that number \u2014 enter it with its country code, like +1 555 010 0100"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so the change of one isn't carried into the next. `update`
    // replaces top-level keys and keeps the others.
    auto changed = script_;
    changed.update(c.change);
    write(changed);
    auto sign_in = SignIn::start(kApp, "+15550100100", {});
    ASSERT_FALSE(sign_in) << c.what;
    EXPECT_EQ(sign_in.error().message(), c.sentence) << c.what;
    EXPECT_TRUE(sessions().empty()) << c.what;
  }
  // Here `start` succeeds and the code fails. Unlike a wrong code, an expired one can't be
  // corrected, so the second try is told that the code was given already.
  script_["code_expired"] = true;
  write();
  auto sign_in = SignIn::start(kApp, "+15550100100", {});
  ASSERT_TRUE(sign_in);
  EXPECT_EQ(message_of((*sign_in)->code("12345", {}).error()),
            kAt + "that code has expired \u2014 start again for a new one (Telegram also cancels a code that was sent on "
                  "in a chat)");
  EXPECT_EQ(message_of((*sign_in)->code("12345", {}).error()), kAt + "the code was given already")
      << "an expired code ends the sign-in";
}

// The password is right but the check fails with a server error. A wrong password could be typed
// again; after this error nothing is accepted any more, and each further call gets the sentence
// for being out of turn.
TEST_F(TelegramFake, AFailedPasswordCheckSpendsTheSignIn) {
  script_["password"] = "pw";
  script_["errors"] = {{"checkAuthenticationPassword", {{"code", 500}, {"message", "Request aborted"}}}};
  write();
  auto sign_in = SignIn::start(kApp, "+15550100100", {});
  ASSERT_TRUE(sign_in);
  ASSERT_TRUE((*sign_in)->code("12345", {}));
  EXPECT_EQ(message_of((*sign_in)->password("pw", {}).error()), "Telegram said Request aborted (500)");
  EXPECT_EQ(message_of((*sign_in)->password("pw", {}).error()), kAt + "no password is needed now");
  EXPECT_EQ(message_of((*sign_in)->code("12345", {}).error()), kAt + "the code was given already");
  EXPECT_EQ(message_of((*sign_in)->finish().error()), kAt + "the sign-in isn't finished yet");
}

// Follows one stored session from opening to sign-out. Both a wrong key and a session that has
// been signed out are reported as expired, which tells the user to sign in again.
TEST_F(TelegramFake, StoredSessionOpensAndAWrongKeyIsExpired) {
  const auto saved = signed_in();
  auto telegram = Telegram::open(kApp, saved, {});
  ASSERT_TRUE(telegram) << telegram.error().message();
  EXPECT_TRUE((*telegram)->check());
  // Closes the client first, because the next calls open the same session folder.
  telegram->reset();

  auto session = restore(saved).value();
  // The folder stays the same and only the key changes, so the key is what gets refused. The
  // failed opening must leave the folder intact: the sign-out below still uses it with the saved
  // text.
  session.key = std::string(32, 'x');
  EXPECT_EQ(Telegram::open(kApp, saved_text(session), {}).error(), (error::Expired{"Telegram"}));

  ASSERT_TRUE(sign_out(kApp, saved, {}));
  EXPECT_EQ(requests("logOut").size(), 1u);
  // Signing out removes the local folder as well, so the saved text no longer leads anywhere.
  EXPECT_TRUE(sessions().empty());
  EXPECT_EQ(Telegram::open(kApp, saved, {}).error(), (error::Expired{"Telegram"}));
}

// Telegram's chat ids are turned into bare ones: -300 becomes 300 for a basic group, and
// -1000000000400 becomes 400 because supergroups and channels are offset by 1000000000000. A
// username makes a group public, and the user's bot flag makes a private chat a bot chat.
TEST_F(TelegramFake, ChatsAreListedWithTheirKindsAndBareIds) {
  const auto saved = signed_in();
  script_["chats"] = json::array({
      {{"chat_id", 70}, {"kind", "self"}, {"user_id", 70}, {"title", "Ann Lee"}, {"count", 1}},
      {{"chat_id", 71}, {"kind", "private"}, {"user_id", 71}, {"title", "Bo"}},
      {{"chat_id", 72}, {"kind", "private"}, {"user_id", 72}, {"title", "Helper"}, {"archived", true}},
      {{"chat_id", -300}, {"kind", "basic"}, {"group_id", 300}, {"title", "Family"}},
      {{"chat_id", -1000000000400}, {"kind", "supergroup"}, {"group_id", 400}, {"title", "Town"}, {"username", "town"}},
      {{"chat_id", -1000000000500}, {"kind", "channel"}, {"group_id", 500}, {"title", "News"}},
  });
  write();
  auto telegram = Telegram::open(kApp, saved, {});
  ASSERT_TRUE(telegram);
  auto chats = (*telegram)->chats();
  ASSERT_TRUE(chats) << chats.error().message();
  std::vector<std::tuple<std::string, std::int64_t, ChatKind, std::size_t>> got;
  // Helper is third in the script but last here, since archived chats follow the others. `peer` is
  // numbered after that ordering, so it matches the position in the list.
  for (const auto& c : *chats) got.emplace_back(c.name, c.id, c.kind, c.peer);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::int64_t, ChatKind, std::size_t>>{
                     {"Saved Messages", 70, ChatKind::SavedMessages, 0},
                     {"Bo", 71, ChatKind::PersonalChat, 1},
                     {"Family", 300, ChatKind::PrivateGroup, 2},
                     {"Town", 400, ChatKind::PublicSupergroup, 3},
                     {"News", 500, ChatKind::PrivateChannel, 4},
                     {"Helper", 72, ChatKind::BotChat, 5},
                 }));
  // A chat without messages has no `top`; the script gives Bo's chat no count.
  EXPECT_EQ((*chats)[0].top, 1);
  EXPECT_FALSE((*chats)[1].top);
}

// The names come from `getUser` and not from the title "x", so comparing them shows that each
// answer reached its own chat, whatever order the answers came in.
TEST_F(TelegramFake, ALongChatListIsAskedForTogetherAndKeepsItsOrder) {
  const auto saved = signed_in();
  // More chats than requests go out at once, and a flood wait among the users' answers.
  script_["users"] = json::array();
  for (int i = 0; i < 80; ++i) {
    script_["users"].push_back({{"id", 1000 + i}, {"first_name", "User " + std::to_string(i)}});
    script_["chats"].push_back({{"chat_id", 1000 + i}, {"kind", "private"}, {"user_id", 1000 + i}, {"title", "x"}});
  }
  // The error is given once. That one request is repeated after the wait, which makes 81 requests
  // for 80 users.
  script_["errors"] = {{"getUser", {{"code", 429}, {"message", "Too Many Requests: retry after 1"}, {"times", 1}}}};
  write();
  auto telegram = Telegram::open(kApp, saved, {});
  ASSERT_TRUE(telegram);
  auto chats = (*telegram)->chats();
  ASSERT_TRUE(chats) << chats.error().message();
  ASSERT_EQ(chats->size(), 80u);
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ((*chats)[i].name, "User " + std::to_string(i));
    EXPECT_EQ((*chats)[i].id, 1000 + i);
    EXPECT_EQ((*chats)[i].peer, static_cast<std::size_t>(i));
  }
  EXPECT_EQ(requests("getUser").size(), 81u);

  // A chat that can't be read fails the whole list; a shortened list would look like a full one.
  script_["errors"] = {{"getChat", {{"code", 400}, {"message", "CHAT_INVALID"}}}};
  write();
  auto refused = Telegram::open(kApp, saved, {});
  ASSERT_TRUE(refused);
  EXPECT_FALSE((*refused)->chats());
}

// Checks that `page` fills up to the wanted number even when Telegram answers with fewer messages
// at a time, and that the boundary message is left out.
TEST_F(TelegramFake, PagesGatherShortAnswersInBothDirections) {
  const auto saved = signed_in();
  script_["chats"] = json::array({{{"chat_id", 71}, {"kind", "private"}, {"user_id", 71}, {"count", 250}, {"sender", 71}}});
  write();
  auto telegram = Telegram::open(kApp, saved, {});
  ASSERT_TRUE(telegram);
  auto chats = (*telegram)->chats();
  ASSERT_TRUE(chats);
  const auto& chat = chats->at(0);
  auto ids = [](const std::vector<text::Incoming>& page) {
    std::vector<std::int32_t> out;
    for (const auto& m : page) out.push_back(m.id);
    return out;
  };
  // Id 0 going back starts at the latest message: 250 down to 151, newest first.
  auto latest = (*telegram)->page(chat, 0, false, 100);
  ASSERT_TRUE(latest) << latest.error().message();
  ASSERT_EQ(latest->size(), 100u);
  EXPECT_EQ(latest->front().id, 250);
  EXPECT_EQ(latest->back().id, 151);
  EXPECT_EQ(latest->front().sender, "Bo");
  // Only 50 messages are older than 51, so this page is short, which marks the beginning of the
  // chat.
  auto older = (*telegram)->page(chat, 51, false, 100);
  ASSERT_TRUE(older);
  EXPECT_EQ(ids(*older).size(), 50u);
  EXPECT_EQ(older->front().id, 50);
  // Going forward the order turns round: 101 first and 200 last. It must be the messages next to
  // 100 and not the latest hundred, or those between would be missed.
  auto newer = (*telegram)->page(chat, 100, true, 100);
  ASSERT_TRUE(newer);
  ASSERT_EQ(newer->size(), 100u);
  EXPECT_EQ(newer->front().id, 101);
  EXPECT_EQ(newer->back().id, 200);
  // Id 0 going forward means from the very first message, 1 to 100.
  auto oldest = (*telegram)->page(chat, 0, true, 100);
  ASSERT_TRUE(oldest);
  ASSERT_EQ(oldest->size(), 100u);
  EXPECT_EQ(oldest->front().id, 1);
  EXPECT_EQ(oldest->back().id, 100);
  // TDLib takes at most 100 as the limit of one history request.
  for (const auto& request : requests("getChatHistory")) EXPECT_LE(request["limit"].get<int>(), 100);
}

// Tells four outcomes apart: a short wait is slept through, a long one is returned at once for the
// caller to handle, silence ends at the time limit, and a stop ends the wait early.
TEST_F(TelegramFake, FloodWaitsAndSilenceHaveTheirOutcomes) {
  const auto saved = signed_in();
  script_["chats"] = json::array({{{"chat_id", 71}, {"kind", "private"}, {"user_id", 71}, {"count", 5},
                                   {"flood", {{"request", 1}, {"seconds", 1}}}},
                                  {{"chat_id", 73}, {"kind", "private"}, {"user_id", 71}, {"count", 5},
                                   {"flood", {{"request", 1}, {"seconds", 3600}}}}});
  write();
  auto telegram = Telegram::open(kApp, saved, {});
  ASSERT_TRUE(telegram);
  auto chats = (*telegram)->chats().value();
  auto waited = (*telegram)->page(chats[0], 0, false, 100);
  ASSERT_TRUE(waited) << "a short flood wait is slept through once";
  EXPECT_EQ(waited->size(), 5u);
  // An hour is too long to sleep inside a sync, so the number of seconds is handed to the caller.
  EXPECT_EQ((*telegram)->page(chats[1], 0, false, 100).error(), (error::SlowDown{"Telegram", 3600}));

  script_["hang"] = json::array({"getChatHistory"});
  write();
  // The limit is lowered to one second to keep the test short. Only the history request hangs, so
  // the chats can still be listed.
  auto silent = Telegram::open(kApp, saved, {}, Connection::Options{1s});
  ASSERT_TRUE(silent);
  auto listed = (*silent)->chats().value();
  EXPECT_EQ(message_of((*silent)->page(listed[0], 0, false, 100).error()), "couldn't reach Telegram: no answer in 1 second");
  std::stop_source stop;
  auto stopped = Telegram::open(kApp, saved, stop.get_token());
  ASSERT_TRUE(stopped);
  auto stopped_chats = (*stopped)->chats().value();
  // Asks for the stop from another thread while `page` is blocked below. The thread is declared
  // after `stop`, so it is joined before the object it refers to is destroyed.
  std::jthread later([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE((*stopped)->page(stopped_chats[0], 0, false, 100).error().is<error::Stopped>());
  // A generous bound for a stop that comes after 200 milliseconds: it shows that the wait was
  // interrupted, without depending on the machine's speed.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
}

// Joins a drive with settings and the scripted TDLib, so that `Syncer::disconnect` runs through
// the installed Telegram service down to the session folder.
class TelegramDisconnect : public testing::SyncDriveTest, public FakeTdlib {
protected:
  void SetUp() override {
    SyncDriveTest::SetUp();
    // The installed service is shared by the whole process; `TearDown` puts an empty one back so
    // that later tests don't reach this client.
    install();
    edit([](pemrik_core::config::Config& s) { s.telegram = kApp; });
    // Records the connection in the settings only. The tests add the keychain entry themselves,
    // under the account's name with "telegram:" before it.
    connect("telegram", "ann", "personal", {"chats"});
  }
  void TearDown() override { services::install(services::Telegram{}); }
  pemrik_secrets::testing::MemorySecrets secrets_;
};

TEST_F(TelegramDisconnect, AFailedSignOutStillDisconnectsAndSaysWhatToDo) {
  // The sign-in has to come before the script is changed, because it needs a session that really
  // exists to sign out of.
  ASSERT_TRUE(secrets_.set("telegram:ann", signed_in()));
  script["errors"] = {{"logOut", {{"code", 500}, {"message", "Request aborted"}}}};
  write();
  const auto syncer = Syncer::with_endpoints(drive(), secrets_, Endpoints::defaults());
  std::string notice;
  // Disconnecting succeeds even when Telegram refuses the sign-out. The trouble goes into
  // `notice`, since the session may still be listed on Telegram's side and only the user can end
  // it there.
  ASSERT_TRUE(syncer.disconnect("ann", &notice));
  EXPECT_EQ(notice,
            "Disconnected, but Telegram didn't confirm the sign-out (Telegram said Request aborted (500)) \u2014 end "
            "Pemrik's session in Telegram's list of devices (Settings \u2192 Devices)");
  // The folder, the secret and the connection must all be gone, or the account would be left half
  // connected.
  EXPECT_TRUE(sessions().empty());
  EXPECT_FALSE(secrets_.get("telegram:ann").value());
  EXPECT_TRUE(settings().connection.empty());
}

// `logOut` gets no answer at all. The notice has to name the 10 seconds, and the whole call must
// end within 16, which leaves room for starting and closing the client around that wait.
TEST_F(TelegramDisconnect, ASilentSignOutIsGivenUpAfterTenSeconds) {
  ASSERT_TRUE(secrets_.set("telegram:ann", signed_in()));
  script["hang"] = json::array({"logOut"});
  write();
  const auto syncer = Syncer::with_endpoints(drive(), secrets_, Endpoints::defaults());
  std::string notice;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(syncer.disconnect("ann", &notice));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 16s);
  EXPECT_NE(notice.find("10 seconds"), std::string::npos) << notice;
  // Local clean-up doesn't depend on the answer: the session folder and the connection go after
  // the wait is given up too.
  EXPECT_TRUE(sessions().empty());
  EXPECT_TRUE(settings().connection.empty());
}

}  // namespace
}  // namespace pemrik_sync::telegram::client
