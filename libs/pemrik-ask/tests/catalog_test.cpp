/*
 * Pins down the model catalog: the built-in list, models added by hand, the checks on ids and
 * addresses, the JSON readers and the readiness decision. Several tests pick models out of
 * built_in() by position, so reordering that list breaks them even when its contents are
 * unchanged. One path runs through the tests: a list is written with to_json, read back by
 * parse_models and judged by valid_models. parse_models refuses a list as a whole, while
 * parse_service_models drops unusable entries and keeps the rest.
 */
#include "pemrik_ask/catalog.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>

namespace pemrik_ask::catalog {
namespace {

using nlohmann::json;

TEST(Catalog, TheBuiltInList) {
  const auto models = built_in();
  ASSERT_EQ(models.size(), 19u);
  EXPECT_TRUE(valid_models(models));
  std::set<std::string> ids;
  for (const auto& m : models) ids.insert(m.id);
  EXPECT_EQ(ids.size(), 19u);
  EXPECT_FALSE(models[13].tools);
  EXPECT_FALSE(models[18].tools);
  // Within positions 9 to 18, premium holds at 9 alone and the included tier starts at 15, so 9 to
  // 14 must have some other tier.
  for (std::size_t i = 9; i < 19; ++i) {
    EXPECT_EQ(models[i].family == Family::Premium, i == 9) << models[i].id;
    EXPECT_EQ(models[i].tier == Tier::Included, i >= 15) << models[i].id;
  }
  EXPECT_EQ(models[10].id, "openrouter:qwen/qwen3-32b");
  EXPECT_EQ(models[8].tier, Tier::LowCost);
  // The dump is compared as text: nlohmann's default object sorts its keys, and a missing endpoint
  // is written as null rather than left out.
  EXPECT_EQ(to_json(models[0]).dump(),
            R"~({"context_window":200000,"endpoint":null,"family":"premium","id":"claude-code:default","maker":"Anthropic",)~"
            R"~("name":"Claude (your plan's default)","provider":"claudecode","provider_model":"default",)~"
            R"~("strengths":"Your Claude plan, through Claude Code","tier":"included","tools":true})~");
}

TEST(Catalog, UserAddedAndPlanModels) {
  // With no name given, the provider's model id becomes the name, and the part before the slash
  // becomes the maker.
  const auto added = custom_model("openrouter", "meta-llama/llama-3.3-70b-instruct", std::nullopt, std::nullopt, true);
  EXPECT_EQ(added.id, "openrouter:meta-llama/llama-3.3-70b-instruct");
  EXPECT_EQ(added.name, "meta-llama/llama-3.3-70b-instruct");
  EXPECT_EQ(added.maker, "meta-llama");
  EXPECT_EQ(added.context_window, 32000u);
  EXPECT_EQ(added.strengths, "Added by you");
  // A name of blanks counts as no name. "qwen" has no slash, so the maker falls back to the
  // endpoint's name, and a window of 0 becomes 32000.
  const auto local = custom_model("lmstudio", "qwen", std::string("  "), 0, false);
  EXPECT_EQ(local.name, "qwen");
  EXPECT_EQ(local.maker, "lmstudio");
  EXPECT_EQ(local.context_window, 32000u);
  EXPECT_EQ(local.strengths, "Added by you \u00b7 no drive search");
  // The largest accepted window is 100,000,000; one more is treated like a missing value and gives
  // 32000, not a clamped number.
  EXPECT_EQ(custom_model("lmstudio", "q", std::nullopt, 100'000'001, true).context_window, 32000u);
  EXPECT_EQ(custom_model("lmstudio", "q", std::nullopt, 100'000'000, true).context_window, 100'000'000u);
  EXPECT_EQ(chatgpt_model("gpt-5", "GPT-5").provider, Provider::ChatGpt);
}

TEST(Catalog, ServiceAddresses) {
  // A known service has a default address. An entry in the map replaces it, and a name with
  // neither gives nullopt.
  EXPECT_EQ(endpoint_url("ollama", {}), "http://127.0.0.1:11434/v1");
  EXPECT_EQ(endpoint_url("ollama", {{"ollama", ""}}), "");
  EXPECT_EQ(endpoint_url("mine", {}), std::nullopt);
  EXPECT_EQ(endpoint_url("mine", {{"mine", "https://x"}}), "https://x");
  const std::string rules = "Use an https address (or http on this computer), without a key, query or fragment.";
  // nullopt means the address is accepted; otherwise the result is the sentence to show.
  EXPECT_EQ(validate_url("http://localhost:1234/v1"), std::nullopt);
  // One broken rule apiece: plain http to another computer, a query, a fragment, and a user name
  // before the host.
  for (const char* url : {"http://example.com/v1", "https://x.com/?q=1", "https://x.com/#f", "https://me@x.com/"})
    EXPECT_EQ(validate_url(url), rules) << url;
  EXPECT_EQ(validate_url("x.com/v1"), "Enter a full service address.");
  EXPECT_TRUE(is_local("http://LOCALHOST/"));
  EXPECT_TRUE(is_local("gopher://[::1]/"));
  EXPECT_FALSE(is_local("http://127.0.0.2/"));
  EXPECT_FALSE(is_local("nothing"));
}

TEST(Catalog, ModelIdsAndLists) {
  EXPECT_TRUE(valid_model_id("qwen/qwen3-32b"));
  EXPECT_TRUE(valid_model_id("llama3.1:8b"));
  for (const std::string& id : {std::string(), std::string(201, 'a'), std::string("a b"), std::string("caf\u00e9")})
    EXPECT_FALSE(valid_model_id(id)) << id;
  EXPECT_FALSE(valid_models({}));
  auto list = built_in();
  auto repeated = list;
  repeated[1].id = repeated[0].id;
  EXPECT_FALSE(valid_models(repeated));
  for (const char* endpoint : {"Ollama", "my_service"}) {
    auto bad = list;
    bad[10].endpoint = endpoint;
    EXPECT_FALSE(valid_models(bad)) << endpoint;
  }
  auto no_window = list;
  no_window[0].context_window = 0;
  EXPECT_FALSE(valid_models(no_window));
  // A provider model becomes a request field or a command-line argument of Claude Code.
  for (const char* model : {"--dangerously-skip-permissions", "opus 4", "sonnet\n"}) {
    // A fresh copy per round keeps one fault in the list, so a refusal can't come from the round
    // before.
    auto bad = list;
    bad[0].provider_model = model;
    EXPECT_FALSE(valid_models(bad)) << model;
  }
  auto no_endpoint = list;
  no_endpoint[0].endpoint = std::nullopt;
  EXPECT_TRUE(valid_models(no_endpoint));
}

TEST(Catalog, TheRemoteListIsReadWholeOrNotAtAll) {
  json list = json::array();
  for (const auto& m : built_in()) list.push_back(to_json(m));
  auto read = parse_models(list.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, built_in());
  // A missing endpoint key reads like null, so the list still parses.
  list[3].erase("endpoint");
  EXPECT_TRUE(parse_models(list.dump()));
  for (const char* broken : {R"([{"id":"a"}])", R"({"id":"a"})", "not json"}) EXPECT_FALSE(parse_models(broken)) << broken;
  auto wrong = list;
  wrong[2]["tools"] = "yes";
  EXPECT_FALSE(parse_models(wrong.dump()));
  wrong = list;
  // A negative window must be refused, not wrapped into a huge unsigned number.
  wrong[2]["context_window"] = -1;
  EXPECT_FALSE(parse_models(wrong.dump()));
  std::string twice = list.dump();
  // Gives the first object two id keys. nlohmann's plain parse keeps the last one silently, which
  // would leave a valid list, so the refusal has to come from noticing the repeat.
  twice.insert(twice.find("\"id\""), R"("id":"x",)");
  EXPECT_FALSE(parse_models(twice));
}

TEST(Catalog, ServiceListings) {
  const auto first = parse_service_models(json::parse(
      R"({"data":[{"id":"a","context_length":0,"context_window":9},{"id":"a"},{"id":"a b"},"x",{"id":5}]})"));
  // One entry survives: the second "a" is a repeat, "a b" isn't a valid id, and the last two have
  // no text id. The window stays unknown even though context_window says 9.
  EXPECT_EQ(first, (std::vector<ServiceModel>{{"a", "a", std::nullopt, std::nullopt}}));
  const json element = json::parse(R"({"id":"x","display_name":"X","top_provider":{"context_length":8192},"supported_parameters":["tools"]})");
  EXPECT_EQ(parse_service_models({{"models", {element}}}), (std::vector<ServiceModel>{{"x", "X", 8192, true}}));
  // An empty supported_parameters says "no tools"; without that key the answer is unknown, as in
  // the first listing.
  json without = element;
  without["supported_parameters"] = json::array();
  EXPECT_EQ(parse_service_models({{"models", {without}}})[0].tools, false);
  EXPECT_TRUE(parse_service_models(json::parse(R"([{"id":"a"}])")).empty());
  // A data value that isn't an array gives an empty result, and the models array beside it isn't
  // tried.
  EXPECT_TRUE(parse_service_models(json::parse(R"({"data":{"id":"a"},"models":[{"id":"b"}]})")).empty());
  EXPECT_EQ(to_json(first[0]).dump(), R"({"context_window":null,"id":"a","name":"a","tools":null})");
}

TEST(Catalog, Readiness) {
  const auto models = built_in();
  const ModelInfo& anthropic = models[6];
  const ModelInfo& code = models[0];
  const ModelInfo& ollama = models[15];  // qwen3:8b
  const ModelInfo& remote = models[10];
  const auto plan = chatgpt_model("gpt-5", "GPT-5");
  using R = Readiness;
  using C = ClaudeCodeState;
  const std::vector<std::string> installed = {"llama3.1:8b", "qwen3:8b"}, others = {"mistral:7b"};
  struct Case {
    const ModelInfo* model;
    bool key;
    bool signed_in;
    std::optional<std::vector<std::string>> local;
    C code;
    R expected;
  };
  // Each kind of model looks at its own signal, and the rows set the others to mislead: a
  // signed-in plan doesn't replace an API key. For local models, nullopt means the service didn't
  // answer (NotRunning), while a list lacking qwen3:8b, even an empty one, means SetUp.
  const std::vector<Case> cases = {
      {&anthropic, true, false, std::nullopt, C::NotInstalled, R::Ready},
      {&anthropic, false, true, std::nullopt, C::SignedIn, R::NeedsKey},
      {&plan, false, true, std::nullopt, C::NotInstalled, R::Ready},
      {&plan, true, false, std::nullopt, C::SignedIn, R::NeedsSignIn},
      {&ollama, false, false, installed, C::NotInstalled, R::Ready},
      {&ollama, true, false, others, C::NotInstalled, R::SetUp},
      {&ollama, true, false, std::vector<std::string>{}, C::NotInstalled, R::SetUp},
      {&ollama, true, false, std::nullopt, C::NotInstalled, R::NotRunning},
      {&remote, true, false, std::nullopt, C::NotInstalled, R::Ready},
      {&remote, false, false, installed, C::NotInstalled, R::NeedsKey},
      {&code, false, false, std::nullopt, C::NotInstalled, R::SetUp},
      {&code, true, true, std::nullopt, C::SignedOut, R::NeedsSignIn},
      {&code, false, false, std::nullopt, C::SignedIn, R::Ready},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(readiness(*c.model, c.key, c.signed_in, c.local, c.code)), text(c.expected)) << c.model->id;
  auto no_endpoint = remote;
  no_endpoint.endpoint.reset();
  EXPECT_EQ(readiness(no_endpoint, true, false, std::nullopt, C::NotInstalled), R::Ready);
}

}  // namespace
}  // namespace pemrik_ask::catalog
