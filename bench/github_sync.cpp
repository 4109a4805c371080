// The GitHub sync's unchanged run beside GitHub's own command-line client, in one run, sides
// interleaved: an account of 500 repositories (with READMEs), 2,000 issues and pull requests
// and 100 gists served by the sync tests' scripted fake on loopback. After a first full sync,
// each round times one sync of all four parts that finds nothing new, run as a child process
// of this program as gh is, and `gh api --paginate` over the same list and search pages (gh
// reaches the fake through its plain http host "github.localhost" and a proxy), the order
// turned round every round. The sync's log must hold only list and search requests. Prints
// each side's median round with its quartiles, and the load. `--small` runs a tenth of the
// account for a quick check.
#include "pemrik_sync/github/session.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"

#include "rounds.hpp"
#include "support.hpp"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// posix_spawnp takes the environment as an explicit argument: the fake gets this list as it
// stands, while spawn() copies it so that it can add entries for one child.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kRounds = 7;
// Both sides must page alike: the fake cuts its lists by this size, and the gh addresses in main
// ask for the same number with per_page. At full size that gives 5 pages of repositories, 1 of
// stars, 1 of gists and 10 for each of the two searches.
constexpr int kPage = 100;

// Stays empty, as `fake` stays -1, in a --child-sync process, so a child that exits leaves its
// parent's folder and fake alone.
fs::path work;
pid_t fake = -1;

// Runs on return from main and also on std::exit, so stop() cleans up too. It must be defined
// after `work` and `fake`, because statics of one file are destroyed in reverse order and the
// destructor still reads the path.
struct CleanUp {
  ~CleanUp() {
    // The test also keeps -1 away from kill(), where it would mean every process this user may
    // signal. The fake is waited for before its script and log are removed.
    if (fake > 0) {
      ::kill(fake, SIGTERM);
      ::waitpid(fake, nullptr, 0);
    }
    std::error_code ignored;
    if (!work.empty()) fs::remove_all(work, ignored);
  }
} clean_up;

// Leaves through std::exit rather than abort so that clean_up's destructor runs. In a child the
// status 1 is what makes the parent's ours_once stop as well.
[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "failed: %s\n", why.c_str());
  std::exit(1);
}

// One list route per page, each page linking to the next; `page` absent on the first.
void paged(json& routes, const std::string& path, const std::string& link_query, const std::vector<json>& items,
           const std::function<json(const json&)>& wrap) {
  // Rounds up, and an empty list still gets one page, so its first request is answered with an
  // empty array. For 50 items this is (50 + 99) / 100 = 1; for 1,000 it is 10.
  const std::size_t pages = std::max<std::size_t>(1, (items.size() + kPage - 1) / kPage);
  for (std::size_t p = 0; p < pages; ++p) {
    json slice = json::array();
    for (std::size_t i = p * kPage; i < std::min(items.size(), (p + 1) * kPage); ++i) slice.push_back(items[i]);
    json headers = json::object();
    if (p + 1 < pages) {
      // The script is written before the fake has announced its port, so the address can only be a
      // placeholder here. `link_query` is joined directly to "page=", so a non-empty one must end
      // in "&", as in "q=is:issue&page=2". The last page gets no link, which ends the paging.
      headers["Link"] = "<{base}" + path + "?" + link_query + "page=" + std::to_string(p + 2) + ">; rel=\"next\"";
    }
    json match = json::object();
    // `p` counts from 0 but pages from 1: the second pass, p = 1, matches page "2", the page that
    // the first one links to.
    match["page"] = p == 0 ? json(nullptr) : json(std::to_string(p + 1));
    routes.push_back({{"path", path}, {"query", match}, {"answers", json::array({{{"status", 200}, {"json", wrap(slice)}, {"headers", headers}}})}});
  }
}

// Builds every answer the fake can give: the paged lists, and one route for each README and each
// gist's content. `repos` must be above zero, since stars and issues are spread over the
// repositories by remainder.
json account_script(int repos, int issues, int gists) {
  json routes = json::array();
  std::vector<json> repo_list, star_list, issue_list, pull_list, gist_list;
  for (int i = 0; i < repos; ++i) {
    const std::string name = "repo-" + std::to_string(i);
    repo_list.push_back({{"id", i + 1},
                         {"name", name},
                         {"full_name", "bench/" + name},
                         {"html_url", "https://github.com/bench/" + name},
                         {"description", "A repository for the benchmark"},
                         {"pushed_at", "2026-01-01T00:00:00Z"}});
    // Needed by the first sync only. A request for it in a measured round is counted as unexpected
    // in ours_once.
    routes.push_back({{"path", "/repos/bench/" + name + "/readme"},
                      {"answers", json::array({{{"status", 200}, {"body", "# " + name + "\n\nWhat it does."}, {"headers", {{"ETag", "\"r\""}}}}})}});
  }
  for (int i = 0; i < 50; ++i) star_list.push_back({{"starred_at", "2025-01-01T00:00:00Z"}, {"repo", repo_list[i % repo_list.size()]}});
  for (int i = 0; i < issues; ++i) {
    json item = {{"node_id", "N" + std::to_string(i)},
                 {"number", i + 1},
                 {"title", "Item " + std::to_string(i)},
                 {"state", "open"},
                 {"repository_url", "https://api.github.com/repos/bench/repo-" + std::to_string(i % repos)},
                 {"updated_at", "2026-01-02T00:00:00Z"},
                 {"body", "What happened and what was expected."}};
    // Odd items become pull requests, and the same test on the next line picks their list, so the
    // two must change together. With 2,000 items each list gets 1,000.
    if (i % 2) item["pull_request"] = {{"merged_at", nullptr}};
    (i % 2 ? pull_list : issue_list).push_back(std::move(item));
  }
  for (int i = 0; i < gists; ++i) {
    const std::string id = "g" + std::to_string(i);
    gist_list.push_back({{"id", id}, {"updated_at", "2026-01-03T00:00:00Z"}});
    routes.push_back({{"path", "/gists/" + id},
                      {"answers", json::array({{{"status", 200},
                                                {"json", {{"id", id}, {"description", "Gist " + id},
                                                          {"files", {{"notes.md", {{"content", "Some notes"}}}}}}}}})}});
  }
  const auto plain = [](const json& slice) { return slice; };
  const auto search = [](const json& slice) { return json{{"total_count", 1000}, {"items", slice}}; };
  paged(routes, "/user/repos", "", repo_list, plain);
  paged(routes, "/user/starred", "", star_list, plain);
  paged(routes, "/gists", "", gist_list, plain);
  // The searches are told apart by their query's kind, which their next links carry.
  json issue_routes = json::array(), pull_routes = json::array();
  paged(issue_routes, "/search/issues", "q=is:issue&", issue_list, search);
  paged(pull_routes, "/search/issues", "q=is:pr&", pull_list, search);
  // Both searches share one path and the same page numbers, so page 2 of one would match page 2 of
  // the other. They are built in arrays of their own so that this extra condition lands on the
  // right routes only.
  for (auto& r : issue_routes) r["queryContains"] = "is:issue";
  for (auto& r : pull_routes) r["queryContains"] = "is:pr";
  for (auto& r : issue_routes) routes.push_back(r);
  for (auto& r : pull_routes) routes.push_back(r);
  return routes;
}

// Starts a program found through PATH and returns without waiting; the caller must reap the pid.
// Returns -1 if it could not be started.
pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& extra_environment, bool quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // argv needs writable char pointers, hence the copy. The pointers are taken only once the
  // strings are all in place, as a growing vector could move them; the environment below follows
  // the same order.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, copy[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One sync of all four parts of the drive's account, as a new session would make it.
void sync_all(pemrik_core::Drive& drive, const std::string& base) {
  // The client is moved into the session, so each call makes a new one. The first error in any
  // part ends the process, and finish() is reached only after all four parts have succeeded.
  auto client = pemrik_sync::github::GitHub::make(pemrik_core::net::Client(), base, "tok");
  auto session = pemrik_sync::github::Session::open(std::move(client), drive, "personal", "bench", {});
  if (!session) stop(session.error().message());
  for (const auto* part : {"repos", "issues", "gists", "starred"}) {
    if (auto done = (*session)->sync(part); !done) stop(done.error().message());
  }
  if (auto finished = (*session)->finish(); !finished) stop(finished.error().message());
}

}  // namespace

int main(int argc, char** argv) {
  // The measured side: `--child-sync <drive> <base>` opens the drive and syncs once.
  if (argc == 4 && std::string_view(argv[1]) == "--child-sync") {
    // Handled before anything is set up, so the child uses the parent's drive and fake and makes
    // none of its own.
    auto drive = pemrik_core::Drive::open(argv[2]);
    if (!drive) stop(drive.error().message());
    sync_all(*drive, argv[3]);
    return 0;
  }
  const bool small = argc > 1 && std::string_view(argv[1]) == "--small";
  const int repos = small ? 50 : 500, issues = small ? 200 : 2000, gists = small ? 10 : 100;
  // The process id keeps two runs at the same time out of each other's folder.
  work = fs::temp_directory_path() / ("pemrik-bench-github-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::ofstream(work / "script.json") << json{{"routes", account_script(repos, issues, gists)}}.dump();
  std::ofstream(work / "log.jsonl");

  // The fake announces its ports on its standard output.
  int out[2];
  if (::pipe(out) != 0) stop("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Lets node find the script by its bare file name. The macro must be defined by the build as a
  // string.
  posix_spawn_file_actions_addchdir_np(&actions, PEMRIK_SYNC_FAKES);
  std::vector<std::string> words = {"node", "fake-scripted.mjs", (work / "script.json").string(), (work / "log.jsonl").string()};
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  if (::posix_spawnp(&fake, "node", &actions, nullptr, args.data(), environ) != 0) stop("node did not start");
  ::close(out[1]);
  std::string line;
  char buffer[256];
  // The announcement may arrive in pieces, so reading goes on until a newline. If node dies first,
  // read returns 0 and the loop ends, which works only because this process has closed its own
  // write end above.
  for (ssize_t got; line.find('\n') == std::string::npos && (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    line.append(buffer, static_cast<std::size_t>(got));
  }
  // Parsing without exceptions turns empty or broken output into a discarded value, which the next
  // line reports.
  const auto announced = json::parse(line, nullptr, false);
  if (!announced.is_object()) stop("the fake did not start");
  const std::string base = "http://127.0.0.1:" + std::to_string(announced["port"].get<int>());

  auto drive = pemrik_core::Drive::create((work / "drive").string());
  if (!drive) stop(drive.error().message());
  // sync_all opens its session on "personal", so that vault is put in the new drive's settings
  // before the first sync.
  auto vault = drive->edit_config([](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    pemrik_core::config::VaultDef personal;
    personal.id = personal.name = "personal";
    settings.vault.push_back(personal);
    return {};
  });
  if (!vault) stop(vault.error().message());
  const auto gh_all = [&] {
    // A config folder inside `work` keeps the user's own gh settings out of the run, and the
    // update check is switched off so that it adds no time.
    const std::vector<std::string> environment = {"GH_TOKEN=tok", "GH_HOST=github.localhost", "HTTP_PROXY=" + base,
                                                  "GH_CONFIG_DIR=" + (work / "gh").string(), "GH_NO_UPDATE_NOTIFIER=1"};
    // gh is started once for each list, one after another, so its time holds five process starts
    // against one for the sync's child.
    for (const auto* list : {"user/repos?per_page=100", "user/starred?per_page=100", "gists?per_page=100",
                             "search/issues?q=author:bench+is:issue&per_page=100",
                             "search/issues?q=author:bench+is:pr&per_page=100"}) {
      const pid_t pid = spawn({"gh", "api", "--paginate", list}, environment, true);
      int status = 0;
      if (pid < 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) stop("gh failed");
    }
  };

  // Fills the drive, so that the later children find nothing new.
  sync_all(*drive, base);  // the first, full sync: not measured
  std::vector<double> ours, theirs;
  bool only_lists = true;
  const auto ours_once = [&] {
    // Drops what the first sync or gh's last turn logged, so the lines read below come from this
    // child.
    std::ofstream(work / "log.jsonl", std::ios::trunc);
    const auto run = bench_support::run_self({"--child-sync", (work / "drive").string(), base});
    if (run.status != 0) stop("the sync failed");
    ours.push_back(run.seconds);
    std::ifstream log(work / "log.jsonl");
    for (std::string entry; std::getline(log, entry);) {
      const std::string path = json::parse(entry)["path"];
      if (path != "/user/repos" && path != "/user/starred" && path != "/search/issues" && path != "/gists") {
        // Never set back to true, so one stray request in any round decides the final answer.
        only_lists = false;
        std::fprintf(stderr, "unexpected request: %s\n", path.c_str());
      }
    }
  };
  const auto theirs_once = [&] {
    const auto start = std::chrono::steady_clock::now();
    gh_all();
    theirs.push_back(seconds_since(start));
  };
  for (int round = 0; round < kRounds; ++round) bench_rounds::in_turn(round, ours_once, theirs_once);
  const auto pemrik = bench_rounds::quartiles(ours), gh = bench_rounds::quartiles(theirs);
  std::printf("account: %d repositories, %d issues and pull requests, %d gists; %d rounds, %s\n", repos, issues, gists,
              kRounds, bench_rounds::load_now().c_str());
  std::printf("pemrik unchanged sync: %.3f s a round (%.3f-%.3f)\n", pemrik.median, pemrik.low, pemrik.high);
  std::printf("gh api --paginate over the same lists: %.3f s a round (%.3f-%.3f)\n", gh.median, gh.low, gh.high);
  std::printf("only list and search requests in the unchanged run: %s\n", only_lists ? "yes" : "no");
  std::printf("ratio of the medians (pemrik / gh, goal at most 1.2): %.2f\n", pemrik.median / gh.median);
  // Only a stray request fails the run; a ratio above the goal is printed but still exits with 0.
  return only_lists ? 0 : 1;
}
