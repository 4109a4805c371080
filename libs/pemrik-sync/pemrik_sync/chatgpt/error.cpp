/*
 * Gives each kind of sign-in error the sentence shown to the user. Error::message visits the held
 * value with one function object, and the type of that value picks the wording.
 */
#include "pemrik_sync/chatgpt/error.hpp"

#include "pemrik_core/error.hpp"

namespace pemrik_sync::chatgpt {
namespace {

// std::visit needs an overload for each alternative, so a type added to Error::Variant without one
// here doesn't compile.
struct Messages {
  std::string operator()(const error::SignIn& e) const { return "Sign in with ChatGPT didn't finish: " + e.text; }
  std::string operator()(const error::NotSignedIn&) const {
    return "sign in with ChatGPT in Settings to use your ChatGPT plan";
  }
  std::string operator()(const error::Expired&) const {
    return "the ChatGPT sign-in has expired or was revoked \u2014 sign in with ChatGPT again";
  }
  std::string operator()(const error::Api& e) const { return "OpenAI said: " + e.text; }
  std::string operator()(const error::Network& e) const { return "couldn't reach OpenAI: " + e.text; }
  std::string operator()(const error::Storage& e) const { return "keychain: " + e.text; }
  // A text carried by the error wins; only an empty one falls back to the core library's sentence
  // for the code.
  std::string operator()(const error::Io& e) const {
    if (!e.text.empty()) return e.text;
    return pemrik_core::Error(pemrik_core::error::Io{e.code, {}}).message();
  }
};

}  // namespace

std::string Error::message() const { return std::visit(Messages{}, value_); }

}  // namespace pemrik_sync::chatgpt
