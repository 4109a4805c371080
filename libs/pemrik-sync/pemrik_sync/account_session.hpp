// The frame of one account's sync run that the GitHub and Spotify sessions share: the
// account's folder and saved state opened together, a part run by its name from the
// service's table, the state saved after every part (so what a part did before failing stays
// recorded) and again at the end, and the progress said under the service's id.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/services.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace pemrik_sync {

// "{service} has nothing called {part as JSON}", the failure of a part no table names.
Error unknown_part(std::string_view service, std::string_view part);

// A service's session derives from this with itself as `Service`, and gives, for the frame
// (which it befriends): `kId` (the folder's and progress's service id), `kName` (the name in
// sentences), `key_of`, `load` and `store` (its state file's name, reading and writing) and
// `parts()`, the table of its parts.
template <typename Service, typename Client, typename State>
class AccountSession : public services::Session {
public:
  using Report = pemrik_core::filing::Report;

  static Result<std::unique_ptr<Service>> open(Client client, const pemrik_core::Drive& drive, std::string_view vault,
                                               std::string_view account, ProgressSink progress) {
    auto folder = pemrik_core::filing::source_folder(drive, vault, Service::kId, account);
    if (!folder) return fail(error::Drive{folder.error()});
    auto state = Service::load(drive, Service::key_of(vault, account));
    if (!state) return fail(state.error());
    return std::unique_ptr<Service>(new Service(std::move(client), drive, std::string(vault), std::string(account),
                                                std::move(progress), std::move(*folder), std::move(*state)));
  }

  Result<Report> sync(std::string_view part) override {
    Result<Report> result = fail(unknown_part(Service::kName, part));
    for (const auto& [name, run] : Service::parts()) {
      if (part == name) {
        result = (static_cast<Service&>(*this).*run)();
        break;
      }
    }
    if (auto saved = Service::store(*drive_, key_, state_); !saved) return fail(saved.error());
    return result;
  }

  Status finish() override { return Service::store(*drive_, key_, state_); }

  const State& state() const { return state_; }

protected:
  using Part = std::pair<std::string_view, Result<Report> (Service::*)()>;

  AccountSession(const pemrik_core::Drive& drive, std::string vault, std::string account, ProgressSink progress,
                 pemrik_core::VPath folder, State state)
      : drive_(&drive), vault_(std::move(vault)), account_(std::move(account)), progress_(std::move(progress)),
        folder_(std::move(folder)), key_(Service::key_of(vault_, account_)), state_(std::move(state)) {}

  void say(std::string_view phase, std::uint64_t done, std::uint64_t total) const {
    if (progress_) progress_(Progress{account_, std::string(Service::kId), std::string(phase), done, total});
  }

  const pemrik_core::Drive* drive_;
  std::string vault_;
  std::string account_;
  ProgressSink progress_;
  pemrik_core::VPath folder_;
  std::string key_;
  State state_;
};

}  // namespace pemrik_sync
