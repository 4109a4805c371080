// A real repository made by git for the live GitHub code tests, with the scripted fake's
// routes that serve it as octo/hello: the account's repositories, its recursive tree, each
// file's raw bytes under contents, and code search answered by `git grep`.
#pragma once

#include "scripted_fake.hpp"
#include "sync_fixture.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pemrik_sync::testing {

class GitHubRepo {
public:
  // src/main.rs, docs/guide.md, README.md, files of 1,048,576 and 1,048,577 bytes, a zero
  // byte at 7,999 (nul.bin) and at 8,000 of 9,000 (late.txt), invalid UTF-8 (bad.txt) and a
  // submodule at vendor/lib; octo/empty has no commits and Acme/tools belongs to Acme.
  GitHubRepo() {
    const auto& at = folder_.path();
    write("src/main.rs", "fn main() { parse(); }\n");
    write("docs/guide.md", "How to parse the config.\n");
    write("README.md", "hello\n");
    write("exact.txt", std::string(1'048'576, 'e'));
    write("big.txt", std::string(1'048'577, 'b'));
    std::string nul(8000, 'n');
    nul[7999] = '\0';
    write("nul.bin", nul);
    write("late.txt", late_text());
    write("bad.txt", "caf\xe9 parse\n");
    const std::string git = "git -C '" + at.string() + "' ";
    const auto made = shell(git + "init -q -b main && " + git + "add -A && " + git +
          "update-index --add --cacheinfo 160000,0123456789abcdef0123456789abcdef01234567,vendor/lib && " + git +
          "-c user.name=t -c user.email=t@t commit -qm first");
    if (made.status != 0) return;
    std::istringstream listing(shell(git + "ls-tree -r -t -l HEAD").out);
    for (std::string line; std::getline(listing, line);) {
      std::istringstream fields(line.substr(0, line.find('\t')));
      std::string mode, type, sha, size;
      fields >> mode >> type >> sha >> size;
      nlohmann::json item = {{"path", line.substr(line.find('\t') + 1)}, {"type", type}, {"sha", sha}};
      if (type == "blob") item["size"] = std::stoull(size);
      tree_.push_back(item);
    }
  }

  static std::string late_text() {
    std::string late(9000, 'l');
    late[8000] = '\0';
    return late;
  }
  const nlohmann::json& tree() const { return tree_; }

  // The routes of the repository; a code search for `word` answers the files holding it, or
  // `status` with GitHub's refusal.
  nlohmann::json routes(const std::string& word = "", int status = 200) const {
    nlohmann::json all = nlohmann::json::array({
        route("/user/repos", answer(200, nlohmann::json::parse(R"([
          {"name": "hello", "default_branch": "main", "owner": {"login": "octo", "type": "User"}},
          {"name": "tools", "owner": {"login": "Acme", "type": "Organization"}},
          {"name": "empty", "owner": {"login": "octo", "type": "User"}}])"))),
        route("/repos/octo/hello/git/trees/main",
              answer(200, nlohmann::json{{"sha", "x"}, {"tree", tree_}, {"truncated", false}}),
              nlohmann::json{{"recursive", "1"}}),
        route("/repos/octo/empty/git/trees/main", answer(409, nlohmann::json{{"message", "Git Repository is empty."}})),
    });
    for (const auto& item : tree_) {
      if (item["type"] != "blob") continue;
      const std::string path = item["path"];
      all.push_back(route("/repos/octo/hello/contents/" + path,
                          nlohmann::json::array({{{"status", 200}, {"file", (folder_.path() / path).string()}}})));
    }
    if (word.empty()) return all;
    nlohmann::json items = nlohmann::json::array();
    std::istringstream found(shell("git -C '" + folder_.path().string() + "' grep -l -a " + word).out);
    for (std::string path; std::getline(found, path);)
      items.push_back({{"path", path}, {"repository", {{"full_name", "octo/hello"}}}});
    all.push_back(route("/search/code", status == 200 ? answer(200, nlohmann::json{{"items", items}})
                                                      : answer(status, nlohmann::json{{"message", "Validation Failed"}})));
    return all;
  }

private:
  void write(const std::string& name, const std::string& bytes) {
    const auto file = folder_.path() / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  pemrik_core::testing::TempFolder folder_{"pemrik-github-repo"};
  nlohmann::json tree_ = nlohmann::json::array();
};

}  // namespace pemrik_sync::testing
