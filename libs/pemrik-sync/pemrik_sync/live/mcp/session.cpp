/*
 * Posts JSON-RPC messages over HTTP and turns what comes back into results or errors. The public
 * calls take the lock and go through rpc: ready loads or renews the tokens and initializes the
 * session, exchange posts the message and renews once on a 401, and answer finds the reply that
 * matches the request's id. All of these share one State, in which a set version marks the session
 * as initialized. The handshake uses exchange directly, because rpc would lead back through ready
 * into the handshake.
 */
#include "pemrik_sync/live/mcp/session.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/mcp/discovery.hpp"
#include "pemrik_sync/live/mcp/event_stream.hpp"
#include "pemrik_sync/oauth/reply.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/url.hpp"

#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace pemrik_sync::live::mcp::client {

namespace net = pemrik_core::net;
using nlohmann::json;

namespace {

bool success(int status) { return status >= 200 && status <= 299; }

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative. A space
// passes, and so does an empty text, so callers that need content test for it themselves.
bool visible_ascii(std::string_view text, bool tabs) {
  return std::all_of(text.begin(), text.end(), [tabs](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || (tabs && c == '\t');
  });
}

// Matching the start lets parameters follow, as in "text/event-stream; charset=utf-8".
bool event_stream(const net::Headers& headers) {
  const auto type = headers.get("content-type");
  return type && visible_ascii(*type, false) && type->size() > 16 && type->starts_with("text/event-stream");
}

// Folds ASCII letters only; the bytes of multi-byte UTF-8 characters stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

json request(std::uint64_t id, std::string_view method, json params) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(method)}, {"params", std::move(params)}};
}

}  // namespace

// One HTTP answer to one posted message.
struct Mcp::Reply {
  // None for a notification. answer() dereferences it for a plain body, so only replies to
  // requests with an id may go there.
  std::optional<std::uint64_t> id;
  int status = 0;
  net::Headers headers;
  std::string body;  // a plain answer, or the body of a refusal
  // When set, the body stays empty and the outcome is in answer or read_failure; both empty means
  // the stream ended without answering.
  bool streamed = false;
  std::optional<json> answer;  // the answering event of a stream
  // Kept beside the status and headers, so a session id sent before the connection broke can still
  // be read.
  std::optional<Error> read_failure;
};

// Searches anywhere in the lower-cased text, so "Error: RATE_LIMIT_EXCEEDED" matches through
// "rate_limit".
bool mentions_rate_limit(std::string_view text) {
  const std::string folded = lower(text);
  for (const std::string_view words : {"rate_limit", "rate limit", "ratelimit", "too many requests"})
    if (folded.find(words) != std::string::npos) return true;
  return false;
}

// A wait of 0 is treated like no wait, which avoids the advice to try again in 0 seconds.
Error busy(std::string_view name, std::optional<std::uint64_t> seconds) {
  const std::string hint =
      seconds && *seconds != 0 ? fmt::format("try again in {} seconds", *seconds) : "try again in a few seconds";
  return error::Service{fmt::format("{} is getting too many requests just now \u2014 {}", name, hint)};
}

std::optional<std::uint64_t> retry_after(std::string_view value) {
  if (!visible_ascii(value, true)) return std::nullopt;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // from_chars takes no plus sign, so one is removed: "+30" gives 30, while "++30" fails the digit
  // test below.
  if (value.starts_with('+')) value.remove_prefix(1);
  // The HTTP date form of the header ends here as none, and busy then speaks of a few seconds.
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t seconds = 0;
  const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // A number too big for 64 bits is reported by from_chars as out of range and also gives none.
  if (problem != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return seconds;
}

std::optional<json> Answer::json() const {
  // Structured content wins without a look at the text. Otherwise the text is trimmed before
  // parsing, and a blank one is none.
  if (structured) return *structured;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\r\n");
  auto parsed = answer::parse(std::string_view(text).substr(first, last - first + 1));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

Mcp::Mcp(net::Client http, std::string url, std::string name, std::optional<Tokens> tokens,
         std::optional<TokenStore> store)
    : http_(std::move(http)), url_(std::move(url)), name_(std::move(name)), store_(std::move(store)) {
  state_.tokens = std::move(tokens);
}

// Returns a copy under the lock, so it waits for a request in progress and then sees any renewal
// that request made.
std::optional<Tokens> Mcp::tokens() const {
  std::lock_guard hold(lock_);
  return state_.tokens;
}

// Sends one message and gathers the answer through a sink that sees it piece by piece.
// state.tokens must be set, which exchange checks. An HTTP refusal is not an error here: it comes
// back as a Reply with its status and body, for the callers to act on a 401 or 404.
Result<Mcp::Reply> Mcp::post(const State& state, const json& message, std::optional<std::uint64_t> id,
                             const net::Stop& stop) {
  // Checked before the request is built, so the bearer token is never attached for an address this
  // test rejects.
  if (!url::safe_for_secrets(url_)) return fail(error::Service{url::unsafe_for_secrets(url_)});
  auto target = net::Url::parse(url_);
  if (!target) return fail(error::Unreachable{name_, target.error().message()});
  net::Request request(std::move(*target), net::Method::Post);
  request.headers.push_back({"Authorization", "Bearer " + state.tokens->access_token, true});
  request.headers.push_back({"Accept", "application/json, text/event-stream", false});
  request.headers.push_back({"Content-Type", "application/json", false});
  if (state.session) request.headers.push_back({"Mcp-Session-Id", *state.session, false});
  if (state.version) request.headers.push_back({"MCP-Protocol-Version", *state.version, false});
  request.body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  // A stream that keeps sending (comments, progress) still ends at the call's limit.
  const auto own = http_.settings().limits.overall;
  // The shorter limit wins: 30 seconds on the client and 60 for the call give 30. A client limit
  // of 0 counts as unset and gives 60.
  request.overall = own.count() > 0 ? std::min(own, call_limit_) : call_limit_;

  Reply reply;
  reply.id = id;
  std::optional<EventReader> reader;
  bool decided = false, done = false, too_large = false;
  const net::Sink sink = [&](const net::Response& head, std::string_view piece) -> pemrik_core::Status {
    // The first piece settles how the rest is read: not at all, as events, or as a plain body. The
    // status and headers are copied now because a transfer the sink ends early returns no response
    // to take them from.
    if (!decided) {
      decided = true;
      reply.status = head.status;
      reply.headers = head.headers;
      if (success(head.status) && !id) {
        done = true;  // a notification's answer is not read
      } else if (success(head.status) && event_stream(head.headers)) {
        reader.emplace(*id);
      }
    }
    // Returning an error is how the sink ends a transfer. done records that the end was wanted, so
    // the error that stream then returns is not taken for a failure.
    if (done) return pemrik_core::fail(pemrik_core::error::Live{"done"});
    if (reader) {
      // Once the answering event has arrived the rest is not waited for; a server may hold the
      // stream open long after it.
      if (reader->feed(piece)) {
        done = true;
        return pemrik_core::fail(pemrik_core::error::Live{"done"});
      }
      if (reader->too_large()) {
        too_large = true;
        return pemrik_core::fail(pemrik_core::error::Live{"too large"});
      }
      return {};
    }
    // Tested before appending, so the body never grows past the limit; one of exactly kAnswerLimit
    // bytes still passes. Refusal bodies are collected here too and obey the same limit.
    if (reply.body.size() + piece.size() > kAnswerLimit) {
      too_large = true;
      return pemrik_core::fail(pemrik_core::error::Live{"too large"});
    }
    reply.body.append(piece);
    return {};
  };
  auto response = http_.stream(request, sink, stop);
  if (!response && !done) {
    if (too_large)
      return fail(error::Service{
          fmt::format("{} sent an answer too large to read (more than {} MB)", name_, kAnswerLimit >> 20)});
    Error failed = error::unreachable(name_, response.error());
    // A stream that breaks midway becomes a Reply, so its headers aren't lost, and answer()
    // reports the failure later. A stop by the caller is passed on at once.
    if (reader && !failed.is<error::Stopped>()) {
      reply.streamed = true;
      reply.read_failure = std::move(failed);
      return reply;
    }
    return fail(std::move(failed));
  }
  if (response) {
    reply.status = response->status;
    reply.headers = std::move(response->headers);
    // With no body the sink never ran and made no reader. Making one here marks the reply as
    // streamed, so it ends as "didn't answer the request" and not as an unreadable body.
    if (!decided && success(reply.status) && id && event_stream(reply.headers)) reader.emplace(*id);
  }
  if (reader) {
    reply.streamed = true;
    // finish() is asked only when feeding found no answer, as a last chance at the end of the
    // stream.
    if (reader->answered() || reader->finish()) reply.answer = std::move(reader->answer());
  }
  return reply;
}

// Posts a message and, on a 401, renews the token and posts the same message with the same id once
// more. A second 401 is Expired, so there is no endless loop. Other statuses, such as 404 or 429,
// go back to the caller unjudged.
Result<Mcp::Reply> Mcp::exchange(State& state, const json& message, std::optional<std::uint64_t> id,
                                 const net::Stop& stop) {
  if (!state.tokens) return fail(error::Expired{name_});
  auto reply = post(state, message, id, stop);
  if (!reply) return reply;
  if (reply->status != 401) return reply;
  if (!state.tokens->refresh_token) return fail(error::Expired{name_});
  if (auto refreshed = refresh(state, stop); !refreshed) return fail(refreshed.error());
  reply = post(state, message, id, stop);
  if (reply && reply->status == 401) return fail(error::Expired{name_});
  return reply;
}

// Turns a refused reply into an error to show. 429 comes first so that the wait can be named:
// "Retry-After: 30" gives "try again in 30 seconds". A 403 gets the likely reasons added to the
// server's own words.
Error Mcp::failure(const Reply& reply) const {
  if (reply.status == 429) {
    const auto header = reply.headers.get("retry-after");
    return busy(name_, header ? retry_after(*header) : std::nullopt);
  }
  const std::string detail = oauth::error_text(static_cast<std::uint16_t>(reply.status), reply.body);
  if (reply.status == 403) {
    return error::Service{
        fmt::format("{} didn't allow this ({}) \u2014 the sign-in may not have the permission, "
                    "or a workspace admin hasn't approved the app",
                    name_, detail)};
  }
  return error::Service{fmt::format("{} said: {}", name_, detail)};
}

// An "error" member decides the outcome even if a "result" is there as well. A message with
// neither gives null, which call rejects as unreadable and tools takes as an empty list.
Result<json> Mcp::evaluate(const json& message) const {
  if (const auto error = message.find("error"); error != message.end()) {
    std::string text = "an error";
    std::string data;
    if (error->is_object()) {
      if (const auto said = error->find("message"); said != error->end() && said->is_string())
        text = said->get<std::string>();
      // The data is written out as text only to look for a rate limit the message doesn't mention;
      // it is not part of the error shown.
      if (const auto more = error->find("data"); more != error->end())
        data = more->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (mentions_rate_limit(text) || mentions_rate_limit(data)) return fail(busy(name_, std::nullopt));
    return fail(error::Service{fmt::format("{} said: {}", name_, excerpt(text, 300))});
  }
  const auto result = message.find("result");
  return result == message.end() ? json() : *result;
}

// Judges a refusal by its status before reading the body, since a refusal need not hold JSON-RPC.
// A streamed reply skips that test because post makes a reader only for a success status.
Result<json> Mcp::answer(Reply& reply) {
  const std::string unanswered = fmt::format("{} didn't answer the request", name_);
  if (!reply.streamed && !success(reply.status)) return fail(failure(reply));
  if (reply.streamed) {
    if (reply.answer) return evaluate(*reply.answer);
    if (reply.read_failure) return fail(*reply.read_failure);
    return fail(error::Service{unanswered});
  }
  auto parsed = answer::parse(reply.body);
  if (!parsed) return fail(error::Service{fmt::format("{} sent an answer Pemrik couldn't read", name_)});
  const json& value = *parsed;
  const json* message = nullptr;
  // A batch may hold other messages too; the first element that answers this id is taken and the
  // rest are ignored.
  if (value.is_array()) {
    for (const auto& element : value)
      if (answers(element, *reply.id)) {
        message = &element;
        break;
      }
  } else if (answers(value, *reply.id)) {
    message = &value;
  }
  if (!message) return fail(error::Service{unanswered});
  return evaluate(*message);
}

// Renews the access token in state and in the store. A missing refresh token and a server's
// refusal both end as Expired, and both then look in the store for newer tokens.
Status Mcp::refresh(State& state, const net::Stop& stop) {
  if (!state.tokens) return fail(error::Expired{name_});
  const auto remembered = state.tokens->refresh_token;
  // Starting as Expired lets a sign-in without a refresh token skip the request and still reach
  // the look into the store below.
  Result<json> outcome = fail(error::Expired{name_});
  if (remembered) {
    Form form{{"grant_type", "refresh_token"},
              {"refresh_token", *remembered},
              {"client_id", state.tokens->client_id},
              {"resource", state.tokens->server}};
    if (state.tokens->client_secret) form.emplace_back("client_secret", *state.tokens->client_secret);
    outcome =
        token_request(http_, state.tokens->token_endpoint, form, name_, stop, store_ ? store_->secrets.get() : nullptr);
  }
  if (outcome) {
    const auto granted = Granted::from_answer(*outcome);
    if (!granted) return fail(error::Service{fmt::format("{} sent no access token", name_)});
    state.tokens->access_token = granted->access_token;
    state.tokens->expires_at = granted->expires_at;
    // An answer without a new refresh token leaves the old one in use; overwriting it with none
    // would make the next renewal impossible.
    if (granted->refresh_token) state.tokens->refresh_token = granted->refresh_token;
    if (store_) return state.tokens->save(*store_->secrets, store_->key);
    return {};
  }
  if (outcome.error().is<error::Expired>() && store_) {
    // Another holder of the same sign-in may have rotated the token already.
    auto stored = Tokens::load(*store_->secrets, store_->key);
    // A different refresh token means the stored record is newer, so it is taken whole and counts
    // as a successful renewal. The same token means nobody renewed it, and the refusal stands.
    if (stored && *stored && (*stored)->refresh_token != remembered) {
      state.tokens = std::move(**stored);
      return {};
    }
  }
  return fail(outcome.error());
}

// Does the handshake: the "initialize" request, then the "initialized" notification. The version
// is set between the two because post sends it as a header with the notification. If that fails
// the version is cleared, so the next ready() starts the handshake again.
Status Mcp::initialize(State& state, const net::Stop& stop) {
  const std::uint64_t id = next_id_++;
  const json message = request(id, "initialize",
                               json{{"protocolVersion", std::string(kProtocolVersion)},
                                    {"capabilities", json::object()},
                                    {"clientInfo", {{"name", "Pemrik"}, {"version", "0.1.0"}}}});
  auto reply = exchange(state, message, id, stop);
  if (!reply) return fail(reply.error());
  // An empty or unreadable session id counts as none.
  state.session.reset();
  // Taken from the headers before the body is judged, and in time for the notification, which has
  // to carry it.
  if (const auto header = reply->headers.get("mcp-session-id");
      header && !header->empty() && visible_ascii(*header, true))
    state.session = std::string(*header);
  auto result = answer(*reply);
  if (!result) return fail(result.error());
  // The version asked for stands unless the answer names another as a string.
  std::string version(kProtocolVersion);
  if (result->is_object())
    if (const auto agreed = result->find("protocolVersion"); agreed != result->end() && agreed->is_string())
      version = agreed->get<std::string>();
  state.version = std::move(version);
  // It has no id, so post doesn't read the body of a successful answer, and only the status is
  // left to check.
  auto notified =
      exchange(state, json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, std::nullopt, stop);
  if (!notified || !success(notified->status)) {
    state.version.reset();
    if (!notified) return fail(notified.error());
    return fail(failure(*notified));
  }
  return {};
}

// The order matters: tokens are loaded, then renewed if they are about to end, and only then used
// for the handshake.
Status Mcp::ready(State& state, const net::Stop& stop) {
  if (!state.tokens && store_) {
    auto stored = Tokens::load(*store_->secrets, store_->key);
    if (!stored) return fail(stored.error());
    state.tokens = std::move(*stored);
  }
  if (!state.tokens) return fail(error::Expired{name_});
  // Renews a minute early: a token ending at 1000 is renewed from 940 on. With an unknown end (0)
  // or no refresh token it is used as it is, and a 401 decides.
  if (state.tokens->expires_at > 0 && unix_now() >= state.tokens->expires_at - 60 && state.tokens->refresh_token) {
    if (auto refreshed = refresh(state, stop); !refreshed) return refreshed;
  }
  if (!state.version) return initialize(state, stop);
  return {};
}

Result<json> Mcp::rpc(State& state, std::string_view method, json params, const net::Stop& stop) {
  if (auto made = ready(state, stop); !made) return fail(made.error());
  const std::uint64_t id = next_id_++;
  const json message = request(id, method, std::move(params));
  auto reply = exchange(state, message, id, stop);
  if (!reply) return fail(reply.error());
  // Under streamable HTTP a 404 to a request with a session id means the server no longer knows
  // that session. Without an id it is an ordinary refusal and goes to answer(). The session is
  // remade once; a second 404 is reported.
  if (reply->status == 404 && state.session) {
    state.session.reset();
    state.version.reset();
    // The new session may offer other tools, so the remembered list goes with the old one.
    state.tools.reset();
    if (auto made = initialize(state, stop); !made) return fail(made.error());
    reply = exchange(state, message, id, stop);
    if (!reply) return fail(reply.error());
  }
  return answer(*reply);
}

// The lock covers both the look at the remembered list and the request, so callers arriving
// together cause one listing.
Result<std::vector<Tool>> Mcp::tools(const net::Stop& stop) {
  std::lock_guard hold(lock_);
  if (state_.tools) return *state_.tools;
  auto result = rpc(state_, "tools/list", json::object(), stop);
  if (!result) return fail(result.error());
  std::vector<Tool> out;
  if (result->is_object())
    if (const auto listed = result->find("tools"); listed != result->end() && listed->is_array()) {
      for (const auto& element : *listed) {
        // An entry that isn't an object or has no string name is skipped and doesn't spoil the
        // others.
        if (!element.is_object()) continue;
        const auto name = element.find("name");
        if (name == element.end() || !name->is_string()) continue;
        Tool tool{name->get<std::string>(), {}};
        static const json::json_pointer properties("/inputSchema/properties");
        // A tool without an object of properties stays in the list, with no argument names.
        if (element.contains(properties) && element.at(properties).is_object())
          for (const auto& [key, unused] : element.at(properties).items()) tool.params.push_back(key);
        std::sort(tool.params.begin(), tool.params.end());
        out.push_back(std::move(tool));
      }
    }
  // Set only after a successful request, so a failed listing is tried again at the next call.
  state_.tools = out;
  return out;
}

Result<Answer> Mcp::call(std::string_view tool, json arguments, const net::Stop& stop) {
  std::lock_guard hold(lock_);
  auto result = rpc(state_, "tools/call", json{{"name", std::string(tool)}, {"arguments", std::move(arguments)}}, stop);
  if (!result) return fail(result.error());
  Answer answer;
  // A result is an object whose content is a list: any other shape is an answer not understood,
  // not an empty one (which would read as "nothing found"). A failure or a structured result
  // may leave the content out.
  if (!result->is_object()) return fail(answer::unreadable(name_));
  const auto content = result->find("content");
  const auto flag = result->find("isError");
  // Only a real true counts as failure; "true" as a string or 1 does not.
  const bool failed = flag != result->end() && flag->is_boolean() && flag->get<bool>();
  const auto structured = result->find("structuredContent");
  const bool has_structured = structured != result->end() && !structured->is_null();
  // {"isError": true} passes without content, {} does not, and {"content": {}} is rejected because
  // content that is present must be a list.
  if (content == result->end() ? !failed && !has_structured : !content->is_array())
    return fail(answer::unreadable(name_));
  std::vector<std::string> texts;
  if (content != result->end()) {
    for (const auto& part : *content) {
      if (!part.is_object()) continue;
      const auto type = part.find("type");
      const auto text = part.find("text");
      // Parts of other types, such as images, are left out; if nothing else is there the text is
      // empty.
      if (type == part.end() || *type != "text" || text == part.end() || !text->is_string()) continue;
      texts.push_back(text->get<std::string>());
    }
  }
  answer.text = fmt::format("{}", fmt::join(texts, "\n"));
  if (failed) {
    // A tool can report a rate limit inside a successful HTTP answer, so the text is checked here
    // as well as the status in failure().
    if (mentions_rate_limit(answer.text)) return fail(busy(name_, std::nullopt));
    return fail(error::Service{fmt::format("{} said: {}", name_, excerpt(answer.text, 300))});
  }
  if (has_structured) answer.structured = *structured;
  return answer;
}

}  // namespace pemrik_sync::live::mcp::client
