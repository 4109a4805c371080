// The Contacts copy end to end through sync-driver: 250 contacts over three pages, two of one
// name, then a deletion, a contact coming back, and a refused sync token.
#include "pemrik_sync/gcontacts.hpp"

#include "google_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::kGoogleAccount;
using testing::read_file;

json person(int i, std::string name) {
  return {{"resourceName", fmt::format("people/c{}", i)},
          {"names", {{{"displayName", name}}}},
          {"emailAddresses", {{{"value", fmt::format("p{}@example.com", i)}}}}};
}

class ContactsSync : public testing::GoogleSyncTest {
protected:
  ContactsSync() : GoogleSyncTest({"contacts"}) {}
  fs::path folder() { return part_folder("contacts"); }
};

TEST_F(ContactsSync, DocumentsFollowDeletionsReturnsAndARefusedToken) {
  json people = json::array();
  for (int i = 1; i <= 248; ++i) people.push_back(person(i, fmt::format("Person {:03}", i)));
  people.push_back(person(249, "Sam Alike"));
  people.push_back(person(250, "Sam Alike"));
  start_fake({{"people", {{"page_size", 100}, {"connections", people}}}});
  const auto first = run_part("contacts");
  EXPECT_TRUE(first["ok"]) << first;
  EXPECT_EQ(first["added"], 250);
  std::vector<int> saving;
  for (const auto& p : first["progress"]) {
    if (p["phase"] == "Saving contacts") saving.push_back(p["done"]);
  }
  EXPECT_EQ(saving, (std::vector<int>{100, 200}));
  EXPECT_EQ(first["progress"].back()["done"], 250);
  const auto m = folder();
  EXPECT_TRUE(fs::exists(m / "Sam Alike.md"));
  EXPECT_TRUE(fs::exists(m / "Sam Alike (2).md"));
  const std::string before = read_file(m / "Person 007.md");

  // Nothing changed: nothing listed, nothing written.
  const auto second = run_part("contacts");
  EXPECT_EQ(second["added"], 0);
  EXPECT_EQ(second["unchanged"], 0);

  control({{"people", {{"delete", {"people/c7"}}}}});
  const auto third = run_part("contacts");
  EXPECT_EQ(third["updated"], 1) << third;
  const std::string marked = read_file(m / "Person 007.md");
  char day[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  EXPECT_EQ(marked, fmt::format("---\nremoved: \"{}\"\n{}\n\nDeleted from Google Contacts on {}.\n", day,
                                before.substr(4, before.size() - 5), day));

  // Back with the etag it had: written again without the mark.
  json back = person(7, "Person 007");
  back["etag"] = "e1-people/c7";
  control({{"people", {{"add", {back}}}}});
  const auto fourth = run_part("contacts");
  EXPECT_EQ(fourth["updated"], 1) << fourth;
  EXPECT_EQ(read_file(m / "Person 007.md"), before);

  // The token is refused: a full listing marks the contact Google no longer has.
  control({{"people", {{"delete", {"people/c250"}}}}, {"people_floor", "now"}});
  const auto fifth = run_part("contacts");
  EXPECT_TRUE(fifth["ok"]) << fifth;
  EXPECT_EQ(fifth["unchanged"], 249);
  EXPECT_EQ(fifth["updated"], 1);
  EXPECT_TRUE(read_file(m / "Sam Alike (2).md").starts_with("---\nremoved: "));
  EXPECT_FALSE(read_file(m / "Sam Alike.md").starts_with("---\nremoved: "));
}

}  // namespace
}  // namespace pemrik_sync
