// What the benchmarks of the desktop's own commands share: a desktop on a drive with no
// window and secrets kept in memory, and one command answered through the dispatcher as the
// window's bridge would ask it.
#pragma once

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/dispatch.hpp"

#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench_desktop {

class NoWindow final : public pemrik_desktop::AppHandle {
public:
  std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
  std::expected<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
};

// The desktop on the drive, with the window it answers to.
class Desktop {
public:
  explicit Desktop(const std::filesystem::path& root) : desktop_(options(root)) {}

  // The command's reply body, or empty when it failed.
  std::string call(std::string_view name, std::string_view args) {
    std::promise<pemrik_desktop::Answer> answered;
    auto answer = answered.get_future();
    pemrik_desktop::dispatch(desktop_, name, args, [&](pemrik_desktop::Answer reply) { answered.set_value(std::move(reply)); });
    auto reply = answer.get();
    return reply.ok() ? reply.body : "";
  }

  // The commands sent at once, as a window's parts ask them side by side; their reply bodies
  // (empty for each that failed) once every one has answered.
  std::vector<std::string> call_together(const std::vector<std::pair<std::string_view, std::string_view>>& asks) {
    std::vector<std::promise<pemrik_desktop::Answer>> answered(asks.size());
    std::vector<std::future<pemrik_desktop::Answer>> answers;
    for (auto& promise : answered) answers.push_back(promise.get_future());
    for (std::size_t i = 0; i < asks.size(); ++i)
      pemrik_desktop::dispatch(desktop_, asks[i].first, asks[i].second,
                               [&, i](pemrik_desktop::Answer reply) { answered[i].set_value(std::move(reply)); });
    std::vector<std::string> bodies;
    for (auto& answer : answers) {
      auto reply = answer.get();
      bodies.push_back(reply.ok() ? reply.body : "");
    }
    return bodies;
  }

private:
  pemrik_desktop::Desktop::Options options(const std::filesystem::path& root) {
    pemrik_desktop::Desktop::Options made(root, window_);
    made.secrets = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
    return made;
  }

  NoWindow window_;
  pemrik_desktop::Desktop desktop_;
};

}  // namespace bench_desktop
