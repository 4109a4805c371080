// pemrik-td: TDLib's JSON client in a process of its own, beside pemrik-desktop. It loads
// libtdjson (PEMRIK_TDJSON names another one), turns TDLib's logging off, makes one client
// and relays lines: each line read from standard input is a request for that client, each
// answer and update TDLib gives is written as one line to standard output. At the end of
// input it closes the client, so TDLib's database is left whole, and leaves. The Telegram
// sync's `Connection` starts one per sign-in, sync or sign-out.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#ifndef PEMRIK_TDJSON_BUILT
#define PEMRIK_TDJSON_BUILT ""
#endif

namespace {

using CreateClient = int (*)();
using Send = void (*)(int, const char*);
using Receive = const char* (*)(double);
using Execute = const char* (*)(const char*);

// A JSON string literal of a message (quotes, backslashes and control characters escaped).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int failed(std::string_view message) {
  std::string line = "{\"@type\":\"pemrikFailed\",\"message\":" + quoted(message) + "}\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
  return 2;
}

std::string library_path() {
  if (const char* set = std::getenv("PEMRIK_TDJSON"); set && *set) return set;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto installed = self.parent_path().parent_path() / "lib" / "pemrik" / "libtdjson.so";
    if (std::filesystem::exists(installed, ec)) return installed.string();
  }
  return PEMRIK_TDJSON_BUILT;
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string path = library_path();
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return failed(std::string("couldn't load TDLib: ") + ::dlerror());
  auto create = reinterpret_cast<CreateClient>(::dlsym(library, "td_create_client_id"));
  auto send = reinterpret_cast<Send>(::dlsym(library, "td_send"));
  auto receive = reinterpret_cast<Receive>(::dlsym(library, "td_receive"));
  auto execute = reinterpret_cast<Execute>(::dlsym(library, "td_execute"));
  if (!create || !send || !receive || !execute) return failed("couldn't load TDLib: " + path + " lacks the td_json functions");
  execute(R"({"@type":"setLogStream","log_stream":{"@type":"logStreamEmpty"}})");
  execute(R"({"@type":"setLogVerbosityLevel","new_verbosity_level":1})");
  const int client = create();

  std::atomic<bool> closing = false;
  std::thread requests([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty()) send(client, line.c_str());
    }
    closing = true;
    send(client, R"({"@type":"close","@extra":"pemrik-close"})");
  });
  requests.detach();

  std::chrono::steady_clock::time_point closed_at{};
  for (;;) {
    const char* answer = receive(0.5);
    if (answer) {
      std::string line(answer);
      line += '\n';
      for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t wrote = ::write(STDOUT_FILENO, line.data() + sent, line.size() - sent);
        if (wrote <= 0) std::_Exit(0);  // nobody reads any more
        sent += static_cast<std::size_t>(wrote);
      }
      if (std::strstr(answer, "\"authorizationStateClosed\"") && closing) break;
    }
    if (closing) {
      const auto now = std::chrono::steady_clock::now();
      if (closed_at == std::chrono::steady_clock::time_point{}) closed_at = now;
      if (now - closed_at > std::chrono::seconds(2)) break;
    }
  }
  std::_Exit(0);
}
