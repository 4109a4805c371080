// Hostile HTTP requests through the web server's routes: the request head and body as they
// come off the wire (parsed by the HTTP library), then every route including MCP sessions,
// the plain JSON interface and uploads, over a small drive in a temporary folder.
#include "pemrik_mcp/http/keys.hpp"
#include "pemrik_mcp/http/routes.hpp"
#include "pemrik_mcp/http/state.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace bhttp = boost::beast::http;
using namespace pemrik_mcp::http;

// The drive's folder, in the run's temporary folder, removed when the fuzzer exits.
struct Folder {
  std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-fuzz-http-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

State& state() {
  static const Folder folder;
  static std::unique_ptr<State> made = [] {
    const std::filesystem::path& root = folder.path;
    std::filesystem::create_directories(root / ".pemrik");
    std::ofstream(root / ".pemrik" / "config.toml")
        << "version = 1\n\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n\n[[client]]\nid = \"claude\"\nname = \"Claude\"\n"
           "allow = [\"/personal\"]\nkey_sha256 = \""
        << fingerprint("pmk_" + std::string(64, 'a')) << "\"\n";
    return std::make_unique<State>(root, Options{});
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bhttp::request_parser<bhttp::string_body> parser;
  parser.eager(true);
  parser.body_limit(1u << 20);
  boost::beast::error_code failed;
  parser.put(boost::asio::buffer(data, size), failed);
  if (failed || !parser.is_done()) return 0;
  const auto& message = parser.get();
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body = message.body();
  (void)handle(state(), std::move(request));
  return 0;
}
