/*
 * Decides from a request's head where it goes, then answers it. route checks the host, the target
 * and the origin, then the path, and looks up the app key last; it returns a Route that holds
 * either a finished answer or what one of the answer functions needs. The body plays no part in
 * routing, so its size is looked at only afterwards. Uploads branch off before the key lookup,
 * because the token in their path takes the key's place. handle runs both steps for a request
 * whose body is already in memory.
 */
#include "pemrik_mcp/http/routes.hpp"

#include "pemrik_mcp/files/web_address.hpp"
#include "pemrik_mcp/http/api.hpp"
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/mcp_service.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_mcp::http {
namespace {

using nlohmann::json;

Response answer(Response response) { return response; }

// Leaves the route's kind at its default, which handle must see as Answer for this response to be
// sent.
Route answered(Response response) {
  Route route;
  route.answer = std::move(response);
  return route;
}

// The authority of an absolute-form target ("http://host:port/path"); nothing for a path.
std::optional<std::string_view> target_authority(std::string_view target) {
  // A path may hold "://" further on, so the leading slash is tested first.
  if (target.starts_with("/")) return std::nullopt;
  const auto scheme = target.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

std::string routed_path(std::string_view target) { return std::string(routed_path_view(target)); }

std::string_view routed_path_view(std::string_view target) {
  // The query is cut off first, so a "://" inside it is not taken for a scheme. The view returned
  // points into `target`.
  std::string_view path = target.substr(0, target.find('?'));
  // An absolute form ("http://host/path") routes by its path.
  if (auto scheme = path.find("://"); scheme != std::string_view::npos && !path.starts_with("/")) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  while (path.ends_with('/')) path.remove_suffix(1);
  // With its trailing slashes gone, "/" is empty here too, and the comparisons in route need only
  // one spelling of each path.
  return path;
}

std::string help_text(std::string_view link) {
  // One link fills every {0}; doubled braces print as single ones, so the JSON samples come out as
  // JSON.
  return fmt::format(
      "This link opens the owner's Pemrik drive to one app. Keep it private: it carries the app's key.\n"
      "\n"
      "MCP apps: connect to this link.\n"
      "\n"
      "Any other app, with plain HTTP requests:\n"
      "- GET {0}/api lists the tools and their arguments.\n"
      "- POST {0}/api/<tool> with the arguments as a JSON object. It answers {{\"ok\": true, \"text\": \"…\"}}.\n"
      "\n"
      "For example:\n"
      "- POST {0}/api/get_permissions with {{}}: what this app may read, and where it may add files.\n"
      "- POST {0}/api/grep with {{\"pattern\": \"invoice\"}}: search the text of everything it may read.\n"
      "- POST {0}/api/add_note with {{\"title\": \"…\", \"text\": \"…\", \"folder\": \"/vault/folder\"}}: save a note.\n"
      "- POST {0}/api/add_file with {{\"name\": \"resume.pdf\", \"base64\": \"…\", \"folder\": \"/vault/folder\"}}: save a file of any type.\n"
      "\n"
      "It can add files where the owner allowed, and never change or delete anything.",
      link);
}

Route route(State& state, const Request& head) {
  // Requests must name this server (not a name rebound to it) and must not come from
  // another site's web page.
  // Requests must name this server once (two Host headers may be read apart by a proxy), an
  // absolute target must name the same host as the Host header.
  bool hosts = false;
  const auto host = head.header("Host", hosts);
  if (hosts) return answered(refusal(400, "a request may name its host only once"));
  if (!host || !state.host_allowed(*host))
    return answered(refusal(403, "this server only answers requests made to its own address"));
  // A target that is a plain path names no host and passes this test.
  if (const auto named = target_authority(head.target); named && !same_ignoring_case(*named, *host))
    return answered(refusal(400, "the request's target names another host than its Host header"));
  // Likewise one Origin: the check below reads the first, and a browser sends one.
  bool origins = false;
  // The origin is judged against the host, so this must stay below the check that a Host header is
  // there. A request without an Origin is passed on as such for origin_allowed to decide.
  const auto origin = head.header("Origin", origins);
  if (origins) return answered(refusal(400, "a request may name its origin only once"));
  if (!state.origin_allowed(origin, *host))
    return answered(refusal(403, "requests from web pages of other sites aren't allowed"));

  const std::string_view path = routed_path_view(head.target);
  // Other methods on the empty path go on to the key check and end in the 404 at the bottom.
  if (path.empty() && head.method == "GET")
    return answered(reply(200, json{{"ok", true}, {"text", "Pemrik is running. Calls need an app key."}}));

  // "/upload/" without a token was trimmed to "/upload" and does not match, so the token is never
  // empty here.
  if (path.starts_with("/upload/")) {
    if (head.method != "PUT" && head.method != "POST")
      return answered(refusal(405, "send the file with PUT: curl -T <file> <link>"));
    // Media types are compared without regard to case.
    if (auto type = head.header("Content-Type"); type && files::visible_ascii(*type) && type->size() >= 10) {
      // Ten is the length of "multipart/". The upload has not been claimed at this point, which is
      // why the message can say the link still works.
      if (pemrik_core::unicode::ascii_istarts_with(*type, "multipart/"))
        return answered(refusal(400, "send the file's bytes as they are, not as a form: curl -T <file> <link> (the link still works)"));
    }
    Route upload;
    upload.kind = Route::Kind::Upload;
    upload.token = path.substr(8);
    return upload;
  }

  std::optional<std::string_view> key;  // in the request's own text
  bool in_path = false;
  std::string_view rest;
  // "/mcp/pmk_x/api/grep" gives the key "pmk_x" and the rest "/api/grep". A segment without the
  // "pmk_" prefix is not a key, and the request then needs an Authorization header.
  if (path.starts_with("/mcp/")) {
    std::string_view segment = std::string_view(path).substr(5);
    segment = segment.substr(0, segment.find('/'));
    if (segment.starts_with("pmk_")) {
      key = segment;
      in_path = true;
      rest = std::string_view(path).substr(5 + segment.size());
    }
  }
  // A key in the path wins: the header is not read then, even if the path's key turns out to be
  // unknown.
  if (!in_path) {
    if (auto value = head.header("Authorization"); value && files::visible_ascii(*value) &&
                                                  (value->starts_with("Bearer ") || value->starts_with("bearer ")))
      key = value->substr(7);
  }
  auto keyed = key ? state.app_for_key(*key) : std::nullopt;
  // A missing key and an unknown one get the same answer. HTTP requires a 401 to name a way to
  // authenticate, hence the extra header.
  if (!keyed) {
    Response refused = refusal(401, kNeedsKey);
    refused.headers.emplace_back("WWW-Authenticate", "Bearer");
    return answered(std::move(refused));
  }

  bool wants_stream = false;
  if (auto accept = head.header("Accept"); accept && files::visible_ascii(*accept))
    wants_stream = accept->find("text/event-stream") != std::string_view::npos;

  // A browser opening the link and an MCP app opening its event stream both send GET here; only
  // the Accept header tells them apart. The app falls through to the MCP route below.
  if (in_path && rest.empty() && head.method == "GET" && !wants_stream) {
    auto base = files::base_url(head.header("Host"), head.header("x-forwarded-proto")).value_or("");
    Response page = reply(200, json{{"ok", true}, {"text", help_text(base.append(path))}});
    // The page's address carries the key, so the browser is told not to pass it on as a referrer.
    page.headers.emplace_back("Referrer-Policy", "no-referrer");
    return answered(std::move(page));
  }

  // Both forms are tested so that "/apix" does not count as the API; after a key in the path, such
  // a rest goes to MCP.
  const bool api_rest = rest == "/api" || rest.starts_with("/api/");
  if (path == "/mcp" || (in_path && !api_rest)) {
    Route mcp;
    mcp.kind = Route::Kind::Mcp;
    // The service is looked up before the client name is moved out on the next line.
    mcp.service = state.mcp_for(keyed->client);
    mcp.client = std::move(keyed->client);
    mcp.drive = std::move(keyed->drive);
    return mcp;
  }

  // From here both ways of giving the key look alike: "/mcp/pmk_x/api/grep" and "/api/grep" with a
  // header are both "/api/grep".
  const std::string_view target = in_path ? rest : std::string_view(path);
  if (target == "/api" && head.method == "GET") return answered(tool_listing());
  if (target.starts_with("/api/")) {
    if (head.method != "POST") return answered(refusal(405, "call tools with POST"));
    Route api;
    api.kind = Route::Kind::Api;
    api.client = std::move(keyed->client);
    api.drive = std::move(keyed->drive);
    // The name is taken as it stands after "/api/", further slashes included; api_call receives it
    // unchecked by the routing.
    api.tool = std::string(target.substr(5));
    api.base = files::base_url(head.header("Host"), head.header("x-forwarded-proto"));
    return api;
  }
  return answered(refusal(404, "nothing here: use /mcp, GET /api or POST /api/<tool>"));
}

Response answer_mcp(const Route& route, const Request& request) {
  // Needs a route of kind Mcp, since the service is used without a test. A route without a drive
  // passes null, which handle accepts.
  return route.service->handle(request, route.drive.get());
}

Response answer_api(const State& state, const Route& route, const Request& request) {
  return api_call(state.options().tools, state.root(), route.client, route.tool, request.body, route.base,
                  route.drive.get());
}

// A refusal by the saver is a 400 with its message; an exception thrown while saving becomes a
// 500.
Response answer_upload(const State& state, const files::Pending& record, std::string body) {
  try {
    auto saved = state.options().save_upload(state.root(), record, std::move(body));
    if (!saved) return refusal(400, saved.error().message());
    return reply(200, json{{"ok", true}, {"text", *saved}});
  } catch (const std::exception& failure) {
    return refusal(500, fmt::format("the saving task failed: {}", failure.what()));
  } catch (...) {
    return refusal(500, "the saving task failed with an unknown fault");
  }
}

Response handle(State& state, Request request) {
  Route decided = route(state, request);
  switch (decided.kind) {
    case Route::Kind::Answer: return answer(std::move(decided.answer));
    case Route::Kind::Mcp: return answer_mcp(decided, request);
    case Route::Kind::Api:
      // A body of exactly the largest size is still taken.
      if (request.body.size() > state.options().limits.largest_body) return refusal(413, kRequestTooBig);
      return answer_api(state, decided, request);
    case Route::Kind::Upload: {
      auto claim = files::claim_upload(state.root(), decided.token);
      if (!claim) return refusal(404, kUploadGone);
      if (request.body.size() > state.options().limits.largest_body) return refusal(413, kUploadTooBig);
      // The record is copied out before the claim is released, and the saving works from that
      // copy. A body that is too big returns above, before release is reached.
      const files::Pending record = claim->record();
      claim->release();
      return answer_upload(state, record, std::move(request.body));
    }
  }
  // Each case above returns, so this is left for a kind the switch does not name.
  return refusal(500, "unreachable");
}

}  // namespace pemrik_mcp::http
