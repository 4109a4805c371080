// `err`: every kind of failure gives its own one-line sentence.
#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_mcp/error.hpp"
#include "pemrik_mcp/web/error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace pemrik_desktop {
namespace {

// A text that parses after all comes back as its dump, so input accepted by mistake shows up as a
// mismatch in the caller's check.
std::string json_failure(std::string_view text) {
  try {
    auto parsed = nlohmann::json::parse(text);
    return parsed.dump();
  } catch (const std::exception& e) {
    return err(json_error(e));
  }
}

TEST(Err, EachKindAnswersItsOwnSentence) {
  EXPECT_EQ(err(pemrik_core::Error(pemrik_core::error::UnknownVault{"work"})), "unknown vault \"work\"");
  EXPECT_EQ(err(pemrik_core::Error(pemrik_core::error::Closed{})), "your drive was locked or disconnected, so nothing more was saved");
  // Only the start is compared, so the advice after "add it first" can change without touching
  // this test.
  EXPECT_TRUE(err(pemrik_mcp::Error(pemrik_mcp::error::UnknownApp{"A"})).starts_with("unknown AI app \"A\" \u2014 add it first"));
  // The expected text comes from the error's own to_string(), which ties err to that wording
  // without repeating it here.
  EXPECT_EQ(err(pemrik_mcp::web::WebError(pemrik_mcp::web::error::BadToken{})), pemrik_mcp::web::WebError(pemrik_mcp::web::error::BadToken{}).to_string());
  EXPECT_EQ(err(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory");
  EXPECT_EQ(err(std::runtime_error("the index is gone")), "the index is gone");
  EXPECT_EQ(err("Sign-in cancelled."), "Sign-in cancelled.");
  EXPECT_EQ(err(std::string("as it is")), "as it is");
}

TEST(Err, JsonFailuresNameTheirPositionWhenTheyHaveOne) {
  EXPECT_EQ(json_failure("{\"a\": 1,\n  x}"),
            "syntax error while parsing object key - invalid literal; last read: '1,<U+000A>  x'; expected string literal at line 2 column 3");
  EXPECT_EQ(json_failure(""), "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1");
  // A line and column of 0 mean there is no position, so nothing is appended to the message.
  EXPECT_EQ(err(JsonError{"invalid type: null, expected a string", 0, 0}), "invalid type: null, expected a string");
  try {
    auto parsed = nlohmann::json::parse("[1]");
    (void)parsed.at("a");
  } catch (const std::exception& e) {
    // Calling at() with a key on an array throws a type error, which carries no position.
    EXPECT_EQ(err(json_error(e)), "cannot use at() with array");
  }
}

}  // namespace
}  // namespace pemrik_desktop
