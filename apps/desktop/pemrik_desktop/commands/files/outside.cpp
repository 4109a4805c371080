#include "pemrik_desktop/commands/files/outside.hpp"

#include "pemrik_desktop/desktop.hpp"

namespace pemrik_desktop {
namespace {

Answer open_link(Desktop& desktop, const Arguments& args) {
  const auto& url = args.get<std::string>("url");
  // Only secure web links: a file or a program named by the page is never started from here.
  if (url.size() < 8 || !url.starts_with("https://")) return Answer::error("Only web links can be opened.");
  if (auto opened = desktop.hooks().open_link(url); !opened) return Answer::error(opened.error());
  return Answer::null();
}

Answer copy_text(Desktop& desktop, const Arguments& args) {
  if (auto copied = desktop.hooks().copy_text(args.get<std::string>("text")); !copied) return Answer::error(copied.error());
  return Answer::null();
}

}  // namespace

void add_outside_commands(Bodies& bodies) {
  bodies.add("open_link", {open_link});
  bodies.add("copy_text", {copy_text});
}

}  // namespace pemrik_desktop
