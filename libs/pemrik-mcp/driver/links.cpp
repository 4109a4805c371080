// The link commands: a link added through the drive model with every check it passes, and
// a link removed by name, as the desktop's link commands do.
#include "driver.hpp"

#include "pemrik_core/config/config.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemrik_driver {
namespace {

using nlohmann::json;

// Builds a proposed link from the given JSON. A missing kind counts as folder, and a kind other
// than folder or browser gives nullopt. A missing vault, name or path becomes an empty string here
// and is passed on to add_link as it is.
std::optional<pemrik_core::config::Link> link_of(const json& given) {
  if (!given.is_object()) return std::nullopt;
  pemrik_core::config::Link link;
  const std::string kind = given.value("kind", "folder");
  if (kind == "browser") link.kind = pemrik_core::config::LinkKind::Browser;
  else if (kind != "folder") return std::nullopt;
  link.vault = given.value("vault", "");
  link.name = given.value("name", "");
  link.path = given.value("path", "");
  if (given.contains("browser") && given["browser"].is_string()) link.browser = given["browser"].get<std::string>();
  return link;
}

}  // namespace

int link(const Context& context) {
  const auto& args = context.args;
  if (args.size() == 2 && args[0] == "add") {
    // With exceptions off, text that is not JSON comes back as a discarded value; that is not an
    // object, so link_of refuses it and one message covers both cases, before the drive is opened.
    const json given = json::parse(args[1], nullptr, false);
    const auto proposed = link_of(given);
    if (!proposed) return failed("the link is a JSON object with kind, vault, name, path and browser");
    auto drive = context.drive();
    if (!drive) return 1;
    auto stored = drive->add_link(*proposed);
    if (!stored) return failed(stored.error().message());
    std::printf("%s\n", pemrik_core::config::to_json(*stored).dump().c_str());
    return 0;
  }
  if ((args.size() == 3 || args.size() == 4) && args[0] == "remove") {
    auto drive = context.drive();
    if (!drive) return 1;
    // A fourth word must be exactly --browser; another word is refused rather than ignored, so a
    // mistyped flag cannot turn into a removal without the flag.
    const bool browser = args.size() == 4 && args[3] == "--browser";
    if (args.size() == 4 && !browser) return failed("usage: link remove VAULT NAME [--browser]");
    auto removed = drive->remove_link(args[1], args[2], browser);
    if (!removed) return failed(removed.error().message());
    return 0;
  }
  return failed("usage: link add JSON | link remove VAULT NAME [--browser]");
}

}  // namespace pemrik_driver
