// The six changes the model may propose in a chat answer (save a text file, make a folder,
// rename, move, copy, move to the Trash): their definitions, the request the window shows,
// the registry through which the user allows or refuses each one, and the change itself.
// Nothing changes on the model's word alone; the provider loops send these calls here.
#pragma once

#include "pemrik_ask/conversation.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_ask {

// What a tool call or change gives back to the model.
struct ToolOutcome {
  std::string text;
  bool error = false;
  bool operator==(const ToolOutcome&) const = default;
};

}  // namespace pemrik_ask

namespace pemrik_ask::actions {

// The registry of change requests waiting for the user, shared by every answer and the
// desktop's approval command. Copies share one map from request id to a one-shot channel.
class Approvals {
  struct Slot;
  struct Shared;

public:
  // The waiting end of one request. Dropping it tells a later `decide` that nobody waits.
  class Request {
  public:
    enum class Outcome { Allowed, Refused, Closed, Waiting };
    explicit Request(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Request(Request&&) noexcept = default;
    Request& operator=(Request&&) noexcept = default;
    ~Request();
    // Waits at most `patience` for the user's decision.
    Outcome wait(std::chrono::milliseconds patience);

  private:
    std::shared_ptr<Slot> slot_;
  };

  Approvals();
  // Registers a request under the id; one already there is closed (its waiter sees a refusal).
  Request wait_for(const std::string& id);
  // Hands the decision to the request; true only when one was registered and still waited.
  bool decide(std::string_view id, bool allow);
  // Withdraws the request; its waiter sees the channel closed.
  void forget(std::string_view id);
  // How many requests are registered.
  std::size_t pending() const;

private:
  std::shared_ptr<Shared> shared_;
};

// What `act` did: the text for the model, the paths that may be cited (what moved or was
// made), the paths the activity entry lists, and whether it stopped on an error after
// changing some items.
struct Change {
  std::string text;
  std::vector<std::string> changed;
  std::vector<std::string> logged;
  bool error = false;
};

// save_file, make_folder, rename, move, copy, trash.
nlohmann::json definitions();
bool is_action(std::string_view name);
// The request's prompt, also the step label; and the detail shown under it.
std::string describe(std::string_view name, const nlohmann::json& args);
std::string detail(std::string_view name, const nlohmann::json& args);
// One path: its last name in curly quotes; otherwise "{n} items".
std::string items(const std::vector<std::string>& paths);
// The strings of the array argument under the key; anything else gives none.
std::vector<std::string> list(const nlohmann::json& args, std::string_view key);
// The drive path a change may touch, or "not found" for anything outside the access's
// vaults, denied or excluded, exactly as the model wrote it.
pemrik_core::Result<pemrik_core::VPath> allowed(const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                                                std::string_view text);
// Makes one allowed change and writes its activity entry. Blocks.
pemrik_core::Result<Change> act(const pemrik_core::Drive& drive, const pemrik_core::Access& access,
                                std::string_view name, const nlohmann::json& args);

// One change call of an answer: asks the user through the registry under a request id of its
// own, waits (looking at the stop flag every 250 ms), and makes the change on the pool once
// allowed. The request leaves the registry however the step ends. Allowed changes append
// what they moved or made to `changed`.
ToolOutcome run_step(std::string_view call_id, std::string_view name, const conversation::EventSink& on_event,
                     const std::optional<Approvals>& approvals, const pemrik_core::Drive& drive,
                     const pemrik_core::Access& access, const nlohmann::json& args, const std::atomic<bool>& stop,
                     std::vector<std::string>& changed);

inline constexpr std::chrono::milliseconds kDecisionPoll{250};

}  // namespace pemrik_ask::actions
