/*
 * Pins down how a posted call's JSON text becomes a command name and argument text, which sentence
 * refuses a malformed call, which addresses count as the app's, and how a file drop is written as
 * JSON. The functions are called directly with literals, so no web view is needed.
 */
#include "window/bridge_call.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pemrik_desktop::window;

TEST(BridgeCall, ReadsTheCommandAndItsArguments) {
  auto call = read_bridge_call(R"({"cmd":"list","args":{"path":"/work","extra":[1,2]}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "list");
  EXPECT_EQ(nlohmann::json::parse(call->args_json), nlohmann::json::parse(R"({"path":"/work","extra":[1,2]})"));
  // Missing and null arguments both become an empty object, so the code behind the call needn't
  // tell them apart.
  for (const char* text : {R"({"cmd":"drive_status"})", R"({"cmd":"drive_status","args":null})"}) {
    auto bare = read_bridge_call(text);
    ASSERT_TRUE(bare) << text;
    EXPECT_EQ(bare->args_json, "{}");
  }
}

TEST(BridgeCall, RefusesWhatIsNotACall) {
  const struct {
    const char* text;
    const char* sentence;
  } cases[] = {
      {"", "A command call must be a JSON object."},
      {"[1]", "A command call must be a JSON object."},
      {R"({"cmd": "list")", "A command call must be a JSON object."},
      {R"({"args": {}})", "A command call must name its command."},
      {R"({"cmd": 7})", "A command call must name its command."},
      {R"({"cmd": "list", "args": [1]})", "The arguments of command list must be an object."},
  };
  // Text that does not parse gets the same sentence as JSON that is not an object. The last
  // sentence quotes the command, so the name must be read before the arguments are judged.
  for (const auto& c : cases) {
    auto call = read_bridge_call(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error(), c.sentence) << c.text;
  }
}

TEST(BridgeCall, OnlyTheAppsOwnPagesCountAsItsOrigin) {
  const char* origin = "pemrik://app";
  EXPECT_TRUE(shows_origin("pemrik://app/index.html", origin));
  EXPECT_TRUE(shows_origin("pemrik://app/", origin));
  for (const char* uri : {"pemrik://app", "pemrik://apple/index.html", "pemrik://app.evil/x", "https://app/index.html",
                          "file:///index.html", "about:blank", ""})
    EXPECT_FALSE(shows_origin(uri, origin)) << uri;
}

TEST(BridgeCall, DropPayloadsCarryPathsAndPhysicalPixels) {
  // The scale of 2 turns 10 and 20.5 into 20.0 and 41.0.
  EXPECT_EQ(drop_payload({"/home/a b/x.pdf", "/tmp/é.txt"}, 10, 20.5, 2, true),
            R"({"paths":["/home/a b/x.pdf","/tmp/é.txt"],"position":{"x":20.0,"y":41.0}})");
  EXPECT_EQ(drop_payload({}, 3, 4, 1, false), R"({"position":{"x":3.0,"y":4.0}})");
}
