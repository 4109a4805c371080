/*
 * Reads the drive's activity log for two commands and shapes it as JSON. Both open the drive first
 * and stop at the first error; `page` also reads the settings, so one reply carries the events,
 * the summary and the list of apps, while `app_activity` returns bare entries.
 */
#include "pemrik_desktop/commands/ai/activity.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/activity.hpp"

#include <algorithm>

namespace pemrik_desktop {
namespace {

namespace activity = pemrik_core::activity;
using nlohmann::ordered_json;

Answer page(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  // The limit is capped at 1000, so 5000 asks for 1000 and 50 stays 50. The smaller value is taken
  // in 64 bits before the cast, so a huge number can't wrap to a small one.
  auto found = activity::recent_filtered(*drive, args.get<activity::Filter>("filter"), args.maybe<std::string>("before"),
                                         static_cast<std::size_t>(std::min<std::uint64_t>(args.get<std::uint64_t>("limit"), 1000)));
  if (!found) return Answer::error(err(found.error()));
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  ordered_json events = ordered_json::array(), summary = ordered_json::array(), apps = ordered_json::array();
  for (const auto& event : found->events) events.push_back(activity::to_json(event));
  for (const auto& one : found->summary) summary.push_back(activity::to_json(one));
  // An app with nothing in its `allow` list is still sent, with `connected` false.
  for (const auto& app : settings->client)
    apps.push_back({{"id", app.id}, {"name", app.name}, {"connected", !app.allow.empty()}});
  // `before` is null when the log gives none, so the key is there in each reply.
  return json_answer({{"events", std::move(events)},
                      {"before", found->before ? ordered_json(*found->before) : ordered_json()},
                      {"summary", std::move(summary)},
                      {"apps", std::move(apps)}});
}

Answer app_activity(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto entries = activity::recent(*drive, args.maybe<std::string>("app"), static_cast<std::size_t>(args.get<std::uint64_t>("limit")));
  if (!entries) return Answer::error(err(entries.error()));
  ordered_json list = ordered_json::array();
  // Walks backwards, so entries that come as a, b, c are sent as c, b, a.
  for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) list.push_back(activity::to_json(*entry));
  return json_answer(list);
}

}  // namespace

void add_activity_commands(Bodies& bodies) {
  bodies.add("activity", {[](Desktop& desktop, const Arguments& args) { return page(desktop.state(), args); }});
  bodies.add("app_activity", {[](Desktop& desktop, const Arguments& args) { return app_activity(desktop.state(), args); }});
}

}  // namespace pemrik_desktop
