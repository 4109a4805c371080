/*
 * Syncs Telegram chats held in memory into a temporary drive and checks three things against each
 * other: which pages were asked for, what the day logs hold and what progress was saved. A test
 * fills a `MemorySource`, calls `run` and then reads `asked`, `logs()` and `state()`. The saved
 * state stays on the drive between the runs of one test, so a second `run` shows how a sync
 * resumes. `asked` and `events_` keep growing across runs, so tests clear them where they compare
 * a later run alone. The last test checks the JSON of the state by itself, without a drive.
 */
#include "pemrik_sync/telegram/chat_sync.hpp"

#include "pemrik_sync/state.hpp"
#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pemrik_sync::telegram {
namespace {

using text::Incoming;

// Chats held in memory, answering pages as the Telegram client does, counting the requests.
class MemorySource : public Source {
public:
  // One chat with its messages and the failure it is to give. Setting `fails` makes page requests
  // fail from number `fails_from` on, and resetting it lets the chat answer again.
  struct Held {
    Chat chat;
    std::vector<Incoming> messages;  // oldest first
    std::optional<Error> fails;
    std::size_t fails_from = 0;  // the page request (counted from 0) that fails first
    // Counts only while `fails` is set, because `&&` in `page` skips the increment otherwise.
    // `MemorySource::asked` is the log of requests and isn't tied to it.
    std::size_t asked = 0;
  };
  std::vector<Held> held;
  std::vector<std::string> asked;  // "{chat} {newer|older} {id}"

  // Fills a chat with consecutive ids one minute apart. `peer` becomes the index in `held`, which
  // `page` uses to find the chat again, so chats must not be removed or reordered afterwards.
  // `top` is the last id, or none for an empty chat.
  void add(Chat chat, int count, std::int64_t start = 1'700'000'000, int first = 1) {
    Held h{std::move(chat), {}, std::nullopt};
    for (int i = 0; i < count; ++i) h.messages.push_back(message(first + i, start + i * 60));
    h.chat.peer = held.size();
    h.chat.top = h.messages.empty() ? std::nullopt : std::optional<std::int32_t>(h.messages.back().id);
    held.push_back(std::move(h));
  }
  // The sender is "Bo" whatever the chat, so lines from different chats with the same id look
  // alike in the logs.
  static Incoming message(int id, std::int64_t date) {
    Incoming m;
    m.id = id;
    m.date = date;
    m.sender = "Bo";
    m.text = "message " + std::to_string(id);
    return m;
  }
  Result<std::vector<Chat>> chats() override {
    std::vector<Chat> out;
    for (const auto& h : held) out.push_back(h.chat);
    return out;
  }
  // Follows the order the sync expects: newer messages come oldest first, older ones newest first.
  // The given id itself is left out in both directions.
  Result<std::vector<Incoming>> page(const Chat& chat, std::int32_t id, bool newer, std::size_t limit) override {
    auto& h = held.at(chat.peer);
    // Logged before the failure is decided, so a refused request appears in `asked` too.
    asked.push_back(std::to_string(chat.id) + (newer ? " newer " : " older ") + std::to_string(id));
    if (h.fails && h.asked++ >= h.fails_from) return fail(*h.fails);
    std::vector<Incoming> out;
    if (newer) {
      for (const auto& m : h.messages) {
        if (m.id > id && out.size() < limit) out.push_back(m);
      }
    } else {
      for (auto it = h.messages.rbegin(); it != h.messages.rend(); ++it) {
        // Id 0 means from the latest message. With 250 messages and a limit of 100, id 0 gives 250
        // down to 151, id 151 gives 150 down to 51, and id 51 gives the last 50.
        if ((id == 0 || it->id < id) && out.size() < limit) out.push_back(*it);
      }
    }
    return out;
  }
};

// `add` sets `peer` and `top`, so the values given for them here don't matter.
Chat chat(std::int64_t id, ChatKind kind, std::string name = "") {
  return Chat{name.empty() ? "Chat " + std::to_string(id) : name, std::nullopt, id, 0, kind};
}

class TelegramChatSync : public testing::SyncDriveTest {
protected:
  std::vector<Progress> progress_;
  // Events of the whole sync, qualified because plain `Progress` in this namespace is the saved
  // position of one chat.
  std::vector<pemrik_sync::Progress> events_;

  // Syncs account "ann" into the vault "personal". Without `limit` there is no budget, without
  // `since` no cut-off. The outer result is an error when the whole run ended; trouble with one
  // part is inside the returned list.
  Result<std::vector<services::PartResult>> run(MemorySource& source, std::vector<std::string> parts,
                                                std::optional<std::size_t> limit = std::nullopt,
                                                std::optional<std::chrono::year_month_day> since = std::nullopt) {
    const ProgressSink sink = [&](const pemrik_sync::Progress& p) { events_.push_back(p); };
    return sync(sink, source, services::TelegramSync{limit, drive(), "personal", "ann", std::move(parts), since, sink});
  }
  // Call it only after a run has saved a state, as the text is dereferenced right after the check.
  State state() {
    auto text = state::load_text(drive(), state_key("personal", "ann"));
    EXPECT_TRUE(text && *text);
    return read_state("k", **text).value();
  }
  // Every day log of the account, one after another.
  std::string logs() {
    // Recursive iteration throws on a missing folder, so an account with nothing filed yet is
    // answered with an empty string first. The order of the files isn't fixed; compare by counting
    // or finding, not by position.
    std::string all;
    const auto folder = root() / "personal" / "telegram" / "ann";
    if (!std::filesystem::exists(folder)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".md") all += testing::read_file(entry.path());
    }
    return all;
  }
  // Counts plain substrings, so "message 1" would also match "message 10". Callers that want one
  // exact message end it with a line break.
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// 250 messages take three pages: 250 to 151, 150 to 51, and a short one of 50 that ends going
// back. The saved `oldest` stays at 51, since the page that completes a chat doesn't move it.
TEST_F(TelegramChatSync, FirstRunGoesBackInPagesThenNewMessagesComeAlone) {
  MemorySource source;
  source.add(chat(11, ChatKind::PersonalChat), 250);
  auto first = run(source, {"chats"});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(source.asked, (std::vector<std::string>{"11 older 0", "11 older 151", "11 older 51"}));
  EXPECT_EQ(state().chats["11"], (Progress{250, 51, true, std::nullopt}));
  EXPECT_EQ(count(logs(), "message "), 250u);

  for (int id = 251; id <= 253; ++id) source.held[0].messages.push_back(MemorySource::message(id, 1'800'000'000 + id));
  // Messages pushed directly bypass `add`, so `top` has to be raised by hand. Left at 250 it would
  // equal the saved `newest`, the situation in which the third run below asks for nothing.
  source.held[0].chat.top = 253;
  source.asked.clear();
  ASSERT_TRUE(run(source, {"chats"}));
  EXPECT_EQ(source.asked, (std::vector<std::string>{"11 newer 250"}));
  EXPECT_EQ(state().chats["11"], (Progress{253, 51, true, std::nullopt}));
  EXPECT_EQ(count(logs(), "message "), 253u);
  EXPECT_EQ(count(logs(), "message 253"), 1u);

  source.asked.clear();
  ASSERT_TRUE(run(source, {"chats"}));
  EXPECT_TRUE(source.asked.empty()) << "an up-to-date complete chat is skipped";
  // Three runs with two events each, so index 4 is the first event of the third run: a skipped
  // chat is still reported by name.
  ASSERT_EQ(events_.size(), 6u);
  EXPECT_EQ(events_[4].phase, "Chat 11");
}

TEST_F(TelegramChatSync, PagesReadBeforeAFailureAreFiledAndCounted) {
  MemorySource source;
  source.add(chat(11, ChatKind::PersonalChat), 250);
  source.held[0].fails = error::SlowDown{"Telegram", 120};
  // Request 0 answers with 250 to 151 and request 1 fails. The log then holds 100 messages and the
  // state says 151 and not complete, so the two agree and a later run can go on from there. The
  // run itself succeeds and the error belongs to the part.
  source.held[0].fails_from = 1;
  auto results = run(source, {"chats"});
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].second.error(), (error::SlowDown{"Telegram", 120}));
  EXPECT_EQ(state().chats["11"], (Progress{250, 151, false, std::nullopt}));
  EXPECT_EQ(count(logs(), "message "), 100u);
}

// The budget is 150 and a page 100. Before the first page 0 have been read, before the second 100,
// so both are fetched; at 200 the sync stops. A run can thus exceed its budget by part of a page,
// and no page is cut.
TEST_F(TelegramChatSync, BudgetIsTestedBeforeEachPage) {
  MemorySource source;
  source.add(chat(12, ChatKind::PrivateGroup), 230);
  ASSERT_TRUE(run(source, {"groups"}, 150));
  EXPECT_EQ(source.asked.size(), 2u);
  EXPECT_EQ(state().chats["12"], (Progress{230, 31, false, std::nullopt}));
}

TEST_F(TelegramChatSync, CutOffFilesOnlyNewerMessagesAndCompletes) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  MemorySource source;
  // One message a minute from 2024-01-01 23:00 UTC: the first 60 are before 2024-01-02.
  source.add(chat(13, ChatKind::PersonalChat), 150, 1'704'150'000);
  // The single page holds 150 down to 51. Messages 51 to 60 are older than this date and are
  // dropped, which leaves 61 to 150, the 90 counted below.
  const auto since = std::chrono::year_month_day(std::chrono::year(2024), std::chrono::January, std::chrono::day(2));
  ASSERT_TRUE(run(source, {"chats"}, std::nullopt, since));
  EXPECT_EQ(source.asked.size(), 1u) << "a page that reached the cut-off ends going back";
  // `oldest` is 0 because the first page already ended going back. The date is saved with it,
  // since "complete" is true only as far back as that day.
  EXPECT_EQ(state().chats["13"], (Progress{150, 0, true, since}));
  EXPECT_EQ(count(logs(), "message "), 90u);

  // A later start date keeps the chat complete; an earlier one, or none, goes back further.
  source.asked.clear();
  ASSERT_TRUE(run(source, {"chats"}, std::nullopt, std::chrono::year_month_day(std::chrono::sys_days(since) + std::chrono::days(1))));
  EXPECT_TRUE(source.asked.empty());
  // Without a date the chat is no longer complete and going back starts over from the latest
  // message. The 90 messages filed earlier are read again but not filed again: the logs end at
  // 150, not 240.
  ASSERT_TRUE(run(source, {"chats"}));
  EXPECT_EQ(source.asked, (std::vector<std::string>{"13 older 0", "13 older 51"}));
  EXPECT_EQ(state().chats["13"], (Progress{150, 51, true, std::nullopt}));
  EXPECT_EQ(count(logs(), "message "), 150u);
}

// Chats are asked in the order of the source, not part by part. Chats 1 and 2 are read, 3 is told
// to slow down, and 4 and 5 are never asked. The parts with chats left over, "chats" and
// "channels", carry the error, while "groups" succeeds because its one chat was done before.
TEST_F(TelegramChatSync, SlowDownStopsTheRunAndNamesThePartsLeft) {
  MemorySource source;
  source.add(chat(1, ChatKind::PersonalChat), 3);
  source.add(chat(2, ChatKind::PrivateGroup), 3);
  source.add(chat(3, ChatKind::PersonalChat), 3);
  source.add(chat(4, ChatKind::PersonalChat), 3);
  source.add(chat(5, ChatKind::PublicChannel), 3);
  source.held[2].fails = error::SlowDown{"Telegram", 600};
  auto results = run(source, {"chats", "groups", "channels"});
  ASSERT_TRUE(results) << results.error().message();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ((*results)[0].first, "chats");
  EXPECT_EQ((*results)[0].second.error(), (error::SlowDown{"Telegram", 600}));
  EXPECT_TRUE((*results)[1].second) << "no group was left over";
  EXPECT_EQ((*results)[2].second.error(), (error::SlowDown{"Telegram", 600}));
  EXPECT_EQ(source.asked, (std::vector<std::string>{"1 older 0", "2 older 0", "3 older 0"}));
  // Chat 3 has an entry although its first page failed, chat 4 has none because the run never
  // reached it.
  EXPECT_TRUE(state().chats.contains("3"));
  EXPECT_FALSE(state().chats.contains("4"));
  // The closing event counts all five chats even though the run stopped early.
  EXPECT_EQ(events_.back(), (pemrik_sync::Progress{"ann", "telegram", "done", 5, 5}));
}

TEST_F(TelegramChatSync, AStoppedRunResumesEachChatInItsFolderWithNothingTwice) {
  MemorySource source;
  source.add(chat(1, ChatKind::PersonalChat, "Ada"), 2);
  source.add(chat(2, ChatKind::PersonalChat, "Bo"), 150);
  source.add(chat(3, ChatKind::PersonalChat, "Cy"), 2);
  source.held[1].fails = error::Stopped{};
  source.held[1].fails_from = 1;  // after its first page of 100
  // A stop ends the run with an error of its own, unlike a slow-down, which comes back inside the
  // parts.
  EXPECT_EQ(run(source, {"chats"}).error(), error::Stopped{});
  source.held[1].fails.reset();
  ASSERT_TRUE(run(source, {"chats"}));
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(root() / "personal" / "telegram" / "ann"))
    folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"Ada", "Bo", "Cy"}));
  const auto all = logs();
  EXPECT_EQ(count(all, "**Bo**: message 1\n"), 3u);  // once in each chat
  // 51 is the last message of the first run's page and 50 the first of the next page, so a gap or
  // a repeat where the runs meet would show here.
  for (const auto* line : {"**Bo**: message 50\n", "**Bo**: message 51\n", "**Bo**: message 150\n"})
    EXPECT_EQ(count(all, line), 1u) << line;
  // The second run went on from where the first one's filed pages reached.
  EXPECT_EQ(state().chats.at("2"), (Progress{150, 51, true, std::nullopt}));
}

// Saved Messages belong to "chats" and a public supergroup to "channels".
TEST_F(TelegramChatSync, KindsChooseTheChats) {
  MemorySource source;
  source.add(chat(7, ChatKind::SavedMessages, "Saved Messages"), 1);
  source.add(chat(8, ChatKind::PublicSupergroup), 1);
  auto groups = run(source, {"groups"});
  ASSERT_TRUE(groups);
  EXPECT_TRUE(source.asked.empty()) << "a public supergroup is under channels";
  ASSERT_TRUE(run(source, {"chats", "channels"}));
  EXPECT_EQ(source.asked, (std::vector<std::string>{"7 older 0", "8 older 0"}));

  events_.clear();
  source.asked.clear();
  auto none = run(source, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // With no parts chosen there is nothing to ask, but the closing event still comes, with 0 of 0.
  EXPECT_EQ(events_, (std::vector<pemrik_sync::Progress>{{"ann", "telegram", "done", 0, 0}}));
}

// An unreadable chat becomes a warning that begins with the chat's name, and the part still
// succeeds. An expired sign-in affects the whole account, so it is returned as the error of the
// run.
TEST_F(TelegramChatSync, OtherErrorsBecomeWarningsAndExpiredEndsTheRun) {
  MemorySource source;
  source.add(chat(1, ChatKind::PersonalChat, "Cy"), 2);
  source.add(chat(2, ChatKind::PersonalChat), 2);
  source.held[0].fails = error::Missing{"Telegram no longer lets this account read it"};
  auto results = run(source, {"chats"});
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].second->warnings, (std::vector<std::string>{"Cy: Telegram no longer lets this account read it"}));
  source.held[0].fails = error::Expired{"Telegram"};
  EXPECT_EQ(run(source, {"chats"}).error(), (error::Expired{"Telegram"}));
}

// A blank message has no words to quote, so the reply to it gets a general phrase in place of a
// quote. The chat is added empty and its messages and `top` are set by hand.
TEST_F(TelegramChatSync, EmptyMessagesLeaveNoQuote) {
  MemorySource source;
  source.add(chat(1, ChatKind::PersonalChat), 0);
  auto empty = MemorySource::message(1, 1'700'000'000);
  empty.text = "  ";
  auto reply = MemorySource::message(2, 1'700'000'060);
  reply.reply_to = 1;
  source.held[0].messages = {empty, reply};
  source.held[0].chat.top = 2;
  ASSERT_TRUE(run(source, {"chats"}));
  EXPECT_NE(logs().find("(replying to an earlier message) message 2"), std::string::npos) << logs();
}

// Fixes the exact text, as state files on users' drives have this shape. Ids are string keys, so
// "-5" sorts before "12", and `since` is left out when there is none.
TEST(TelegramState, ReadsAndWritesTheDocumentedShape) {
  State state;
  state.chats["-5"] = Progress{3, 1, true, std::chrono::year_month_day(std::chrono::year(2024), std::chrono::May, std::chrono::day(2))};
  state.chats["12"] = Progress{9, 0, false, std::nullopt};
  const auto text = state_text(state);
  EXPECT_EQ(text, R"({"chats":{"-5":{"newest":3,"oldest":1,"complete":true,"since":"2024-05-02"},"12":{"newest":9,"oldest":0,"complete":false}}})");
  EXPECT_EQ(read_state("k", text)->chats, state.chats);
  EXPECT_TRUE(read_state("k", "{}")->chats.empty());
  // A missing `complete` counts as damage and isn't taken as false. `rfind` from position 0 tests
  // how the message starts.
  EXPECT_EQ(read_state("k", R"({"chats":{"1":{"newest":3,"oldest":1}}})").error().message().rfind("sync state k is damaged", 0), 0u);
}

}  // namespace
}  // namespace pemrik_sync::telegram
