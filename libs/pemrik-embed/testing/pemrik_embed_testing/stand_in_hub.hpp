// A stand-in model hub on loopback (stand_in_hub.py, Python's standard library) for the
// download tests: it serves a folder of files at the hub's paths, answers some paths as the
// rules say (a status, a redirect, a cut or endless body) and counts requests and bytes.
#pragma once

#include "pemrik_embed/model_files.hpp"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pemrik_embed::testing {

class StandInHub {
public:
  StandInHub() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-hub-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the hub");
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "files");
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe for the hub");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      // Nothing else of the test goes with it (a death test's pipe would never close).
      ::close_range(3, ~0u, 0);
      const std::string script = std::string(PEMRIK_EMBED_TESTING_DIR) + "/stand_in_hub.py";
      const std::string root = (folder_ / "files").string();
      const std::string rules = (folder_ / "rules.json").string();
      ::execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), rules.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string port;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
    ::close(out[0]);
    if (port.empty()) throw std::runtime_error("the stand-in hub didn't start");
    address_ = "http://127.0.0.1:" + port;
  }
  StandInHub(const StandInHub&) = delete;
  StandInHub& operator=(const StandInHub&) = delete;
  ~StandInHub() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& address() const { return address_; }

  // Puts a file where the hub serves it for a set's file.
  void serve(const ModelSet& set, const ModelFile& file, const std::filesystem::path& from) {
    const auto target = folder_ / "files" / file.repository / "resolve" / file.revision_in(set) / file.path;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(from, target, std::filesystem::copy_options::overwrite_existing);
  }
  // Puts a file where the hub serves it at an address path ("/a/b").
  void serve_at(const std::string& path, const std::filesystem::path& from) {
    const auto target = folder_ / "files" / path.substr(1);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(from, target, std::filesystem::copy_options::overwrite_existing);
  }
  // Serves every file of a set from a folder holding them under their paths.
  void serve_all(const ModelSet& set, const std::filesystem::path& folder) {
    for (const auto& file : set.files) serve(set, file, folder / file.path);
  }
  // The hub path of a set's file, as the rules name it.
  static std::string path_of(const ModelSet& set, const ModelFile& file) {
    return "/" + file.repository + "/resolve/" + file.revision_in(set) + "/" + file.path;
  }
  // What some paths answer instead of their files.
  void rules(const nlohmann::json& rules) { std::ofstream(folder_ / "rules.json") << rules.dump(); }

  struct Stats {
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;
  };
  Stats stats() const {
    const std::string command = "curl -s " + address_ + "/stats";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    ::pclose(pipe);
    const auto json = nlohmann::json::parse(out);
    return {json["requests"], json["bytes"]};
  }

private:
  std::filesystem::path folder_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace pemrik_embed::testing
