// The frame the files commands share: open the drive afresh for the call, parse its `path`
// argument, then run the body with both; either failure is the call's sentence.
#pragma once

#include "pemrik_desktop/answer.hpp"
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/arguments.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/vpath.hpp"

#include <optional>
#include <string>

namespace pemrik_desktop {

template <typename Body>
Answer with_drive(Desktop& desktop, Body body) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  return body(*drive);
}

template <typename Body>
Answer with_path(Desktop& desktop, const Arguments& args, Body body) {
  return with_drive(desktop, [&](const pemrik_core::Drive& drive) {
    auto path = pemrik_core::vpath::parse(args.template get<std::string>("path"));
    if (!path) return Answer::error(err(path.error()));
    return body(drive, *path);
  });
}

// As `with_path`, with the drive's folder held for the call (`files::HeldRoot`): the body's
// files open below the descriptor the drive was opened through. For a body that only reads.
template <typename Body>
Answer with_held_path(Desktop& desktop, const Arguments& args, Body body) {
  std::optional<pemrik_core::files::HeldRoot> held;
  auto drive = desktop.state().drive(held);
  if (!drive) return Answer::error(drive.error());
  auto path = pemrik_core::vpath::parse(args.template get<std::string>("path"));
  if (!path) return Answer::error(err(path.error()));
  return body(*drive, *path);
}

}  // namespace pemrik_desktop
