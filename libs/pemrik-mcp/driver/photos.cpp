#include "driver.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/photo_info.hpp"
#include "pemrik_core/photos/indexing.hpp"
#include "pemrik_core/photos/model.hpp"
#include "pemrik_core/photos/model_hub.hpp"
#include "pemrik_core/photos/previews.hpp"
#include "pemrik_core/vpath.hpp"

#include "pemrik_embed/download.hpp"
#include "pemrik_embed/model_files.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemrik_driver {
namespace {

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

std::optional<pemrik_core::VPath> path_argument(const Context& context) {
  if (context.args.size() != 1) return std::nullopt;
  auto path = pemrik_core::vpath::parse(context.args[0]);
  if (!path) {
    failed(path.error().message());
    return std::nullopt;
  }
  return *path;
}

}  // namespace

// download photo|faces: the model set into its cache folder; prints how often progress came
// and the last count.
int download(const Context& context) {
  if (context.args.size() != 1 || (context.args[0] != "photo" && context.args[0] != "faces"))
    return failed("download photo|faces");
  std::uint64_t calls = 0, last = 0;
  const auto progress = [&](std::uint64_t bytes) {
    ++calls;
    last = bytes;
  };
  pemrik_embed::Status done;
  if (context.args[0] == "photo") {
    auto got = pemrik_core::photos::get_model(progress);
    if (!got) return failed(got.error().message());
  } else {
    const auto folder = pemrik_embed::faces::model_dir();
    if (!folder) return failed("no folder for the face models");
    done = pemrik_embed::faces::download(pemrik_core::photos::model_hub(), *folder, progress);
    if (!done) return failed(done.error());
  }
  print(nlohmann::json{{"progress_calls", calls}, {"bytes", last}}.dump());
  return 0;
}

// catch-up: the photo index brought up to date; prints the report.
int catch_up(const Context& context) {
  auto drive = context.drive();
  if (!drive) return 1;
  pemrik_core::filing::Report report;
  if (auto done = pemrik_core::photos::catch_up(*drive, report); !done) return failed(done.error().message());
  print(report.json());
  return 0;
}

// index PATH: one drive photo; prints whether a row was written.
int index(const Context& context) {
  auto drive = context.drive();
  auto path = path_argument(context);
  if (!drive || !path) return 1;
  auto written = pemrik_core::photos::index_photo(*drive, *path);
  if (!written) return failed(written.error().message());
  print(*written ? "true" : "false");
  return 0;
}

// preview PATH: the photo's preview made when missing; prints whether it was made now and
// the preview's size.
int preview(const Context& context) {
  auto drive = context.drive();
  auto path = path_argument(context);
  if (!drive || !path) return 1;
  auto made = pemrik_core::photos::make_preview(*drive, *path);
  if (!made) return failed(made.error().message());
  auto bytes = pemrik_core::photos::preview(*drive, pemrik_core::Access::owner(), *path);
  if (!bytes) return failed(bytes.error().message());
  nlohmann::json out{{"made", *made}};
  if (*bytes) out["bytes"] = (*bytes)->size();
  else out["bytes"] = nullptr;
  print(out.dump());
  return 0;
}

// info FILE: the details of an image file as JSON, then their description line.
int info(const Context& context) {
  if (context.args.size() != 1) return failed("info FILE");
  const auto details = pemrik_core::PhotoInfo::read(context.args[0]);
  print(pemrik_core::photo_info::to_json(details));
  print(details.describe());
  return 0;
}

}  // namespace pemrik_driver
