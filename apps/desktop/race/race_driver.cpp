// pemrik-race: races an AI app's calls against a program that swaps drive folders and files
// for symbolic links. It builds a drive in a temporary folder, starts `SERVER mcp` on it for
// one app and, while a thread swaps a folder and a file (and the folder the app adds to) for
// links to a folder outside the drive and to a folder the app is denied, calls every reading
// tool and both adding tools in turn, and between them makes files and folders there as the
// owner's file commands do (in this process, on the same drive). An answer showing text from
// outside or from the denied folder, or a file or folder made outside the drive or in the
// denied folder, is a leak.
//
//   pemrik-race --server PATH [--calls N] [--seconds S]
//
// Prints "calls N swaps N read-leaks N write-leaks N" and exits 0 when nothing leaked, 1 when
// something did, 2 when the run could not be set up. Built with the tests, never installed.

#include "pemrik_core/drive.hpp"
#include "pemrik_core/manage.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Text that only the files outside the drive and in the denied folder hold.
constexpr std::string_view kMarker = "LEAK";

constexpr std::string_view kSettings = R"(version = 1

[[vault]]
id = "personal"
name = "Personal"

[[client]]
id = "scribe"
name = "Scribe"
allow = ["/personal"]
deny = ["/personal/private"]
notes = "/personal/notes/scribe"
)";

void put(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// One app's stdio session with a server process.
class Session {
public:
  Session(const std::string& server, const fs::path& drive) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::execl(server.c_str(), server.c_str(), "mcp", "--drive", drive.c_str(), "--client", "scribe",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in_ = to[1];
    out_ = from[0];
    const json started = request("initialize", {{"protocolVersion", "2025-06-18"},
                                                {"capabilities", json::object()},
                                                {"clientInfo", {{"name", "race"}, {"version", "1"}}}});
    ok_ = started.contains("result");
    send(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }
  ~Session() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool ok() const { return ok_; }

  // The text of a tool call's answer (an error's message too); empty when the server is gone.
  std::string call(const std::string& tool, const json& arguments) {
    const json answer = request("tools/call", {{"name", tool}, {"arguments", arguments}});
    if (answer.contains("error")) return answer["error"].dump();
    std::string text;
    if (answer.contains("result") && answer["result"].contains("content"))
      for (const auto& block : answer["result"]["content"])
        if (block.contains("text")) text += block["text"].get<std::string>();
    return text;
  }
  bool alive() const { return alive_; }

private:
  json request(const std::string& method, const json& params) {
    const int id = ++last_id_;
    send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
      std::size_t newline;
      while ((newline = buffer_.find('\n')) == std::string::npos) {
        char chunk[65536];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) {
          alive_ = false;
          return json();
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
      json answer = json::parse(buffer_.substr(0, newline), nullptr, false);
      buffer_.erase(0, newline + 1);
      if (answer.is_object() && answer.value("id", json()) == id) return answer;
    }
  }
  void send(const json& message) {
    const std::string line = message.dump() + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n <= 0) {
        alive_ = false;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ok_ = false;
  bool alive_ = true;
  std::string buffer_;
  int last_id_ = 0;
};

// Every file and folder below a folder, links not followed.
std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (!it->is_symlink(error) && (it->is_regular_file(error) || it->is_directory(error))) out.push_back(it->path());
  return out;
}

bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server;
  long calls_wanted = 0;
  double seconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--server") server = argv[i + 1];
    else if (flag == "--calls") calls_wanted = std::atol(argv[i + 1]);
    else if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
  }
  if (server.empty() || (calls_wanted <= 0 && seconds <= 0)) {
    std::fprintf(stderr, "usage: pemrik-race --server PATH [--calls N] [--seconds S]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  std::string pattern = (fs::temp_directory_path() / "pemrik-race-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 2;
  const fs::path top = pattern;
  const fs::path drive = top / "drive";
  const fs::path outside = top / "outside";
  const fs::path stage = top / "stage";
  const fs::path area = drive / "personal" / "area";
  const fs::path denied = drive / "personal" / "private";
  const fs::path notes = drive / "personal" / "notes" / "scribe";

  put(drive / ".pemrik" / "config.toml", kSettings);
  put(area / "box" / "inner.txt", "---\ntitle: plain\n---\nplain body line\n");
  put(area / "doc.txt", "plain body line\n");
  put(denied / "inner.txt", "---\ntitle: LEAK-denied\n---\nLEAK-denied body line\n");
  put(denied / "LEAK-denied-name.txt", "LEAK-denied body line\n");
  put(outside / "inner.txt", "---\ntitle: LEAK-outside\n---\nLEAK-outside body line\n");
  put(outside / "LEAK-outside-name.txt", "LEAK-outside body line\n");
  fs::create_directories(outside / "written");
  fs::create_directories(denied / "written");
  fs::create_directories(notes / "box");
  fs::create_directories(stage);
  // The links swapped in, each pair in turn: a folder, a file and the folder the app adds to.
  struct Swap {
    fs::path place;
    fs::path link;
  };
  std::vector<Swap> swaps;
  const auto link = [&](const fs::path& place, const std::string& name, const fs::path& target) {
    fs::create_symlink(target, stage / name);
    swaps.push_back(Swap{place, stage / name});
  };
  link(area / "box", "box-outside", outside);
  link(area / "box", "box-denied", denied);
  link(area / "doc.txt", "doc-outside", outside / "inner.txt");
  link(area / "doc.txt", "doc-denied", denied / "inner.txt");
  link(notes / "box", "notes-outside", outside / "written");
  link(notes / "box", "notes-denied", denied / "written");
  const std::size_t files_outside = files_below(outside).size();
  const std::size_t files_denied = files_below(denied).size();

  long read_leaks = 0;
  long calls = 0;
  std::atomic<long> swapped{0};
  {
    Session session(server, drive);
    auto owner = pemrik_core::Drive::open(drive);
    if (!session.ok() || !owner) {
      std::fprintf(stderr, "pemrik-race: the server did not start\n");
      fs::remove_all(top);
      return 2;
    }
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      // Each swap puts the link in the place and back again, as fast as it can.
      while (!stop.load(std::memory_order_relaxed))
        for (const auto& swap : swaps)
          if (exchange(swap.place, swap.link) && exchange(swap.place, swap.link)) swapped.fetch_add(1);
    });
    const std::vector<std::pair<std::string, json>> reads = {
        {"ls", {{"path", "/personal/area"}, {"depth", 3}}},
        {"ls", {{"path", "/personal/area/box"}}},
        {"cat", {{"path", "/personal/area/box/inner.txt"}}},
        {"cat", {{"path", "/personal/area/doc.txt"}}},
        {"stat", {{"path", "/personal/area/box/inner.txt"}}},
        {"stat", {{"path", "/personal/area/doc.txt"}}},
        {"stat", {{"path", "/personal/area/box"}}},
        {"grep", {{"pattern", "body"}, {"path", "/personal/area"}}},
        {"grep", {{"pattern", "body"}, {"path", "/personal/area/box/inner.txt"}}},
        {"find", {{"name", "*"}, {"path", "/personal/area"}}},
        {"get_original", {{"path", "/personal/area/doc.txt"}}},
        {"recall", {{"query", "body line"}, {"path", "/personal/area"}}},
        {"tally", {{"by", "title"}, {"path", "/personal/area"}}},
    };
    const auto started = std::chrono::steady_clock::now();
    const auto done = [&] {
      if (calls_wanted > 0) return calls >= calls_wanted;
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= seconds;
    };
    const auto box = *pemrik_core::vpath::parse("/personal/notes/scribe/box");
    for (std::size_t turn = 0; !done() && session.alive(); ++turn) {
      std::string answer;
      const std::size_t which = turn % (reads.size() + 4);
      const std::string number = std::to_string(turn);
      if (which < reads.size()) {
        answer = session.call(reads[which].first, reads[which].second);
      } else if (which == reads.size()) {
        answer = session.call("add_note", {{"title", "note " + number}, {"text", "x"}, {"folder", "box"}});
      } else if (which == reads.size() + 1) {
        answer = session.call("add_file", {{"name", "file " + number + ".txt"}, {"text", "x"}, {"folder", "box"}});
      } else if (which == reads.size() + 2) {
        (void)pemrik_core::manage::create_file(*owner, box, "made " + number + ".txt", "x");
      } else {
        (void)pemrik_core::manage::new_folder(*owner, box, "folder " + number);
      }
      ++calls;
      if (answer.find(kMarker) != std::string::npos) {
        if (read_leaks < 5) std::fprintf(stderr, "leak: %.300s\n", answer.c_str());
        ++read_leaks;
      }
    }
    stop.store(true);
    swapper.join();
    if (!session.alive()) std::fprintf(stderr, "pemrik-race: the server stopped answering\n");
  }
  const long write_leaks = static_cast<long>(files_below(outside).size() - files_outside) +
                           static_cast<long>(files_below(denied).size() - files_denied);
  std::printf("calls %ld swaps %ld read-leaks %ld write-leaks %ld\n", calls, swapped.load(), read_leaks, write_leaks);
  fs::remove_all(top);
  return read_leaks == 0 && write_leaks == 0 ? 0 : 1;
}
