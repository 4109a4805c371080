// A private copy of a database file that another application keeps open and locked (a
// browser's history, WhatsApp for Mac's chats), so the program can query it without ever
// opening, locking or changing the original. The browser links and the WhatsApp for Mac
// reader make one per database they read and drop it when done.
#pragma once

#include "pemrik_core/error.hpp"

#include <filesystem>
#include <string_view>

namespace pemrik_core::links::browser {

class TempCopy {
public:
  // Makes a fresh folder "pemrik-{label}-history-XXXXXX" (0700) in the system's temporary
  // folder and copies the file into it as "History.sqlite" (0600), with its "-wal" and
  // "-journal" companions when they exist. The three files are copied again, up to three
  // times in all, while any of them changed during the copy. Any failure removes the folder.
  static Result<TempCopy> of(const std::filesystem::path& source, std::string_view label);

  TempCopy(TempCopy&& other) noexcept;
  TempCopy& operator=(TempCopy&& other) noexcept;
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  // Removes the folder and everything in it; a failure to remove is ignored.
  ~TempCopy();

  // The copy: "History.sqlite" inside `dir`.
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& dir() const { return dir_; }

private:
  explicit TempCopy(std::filesystem::path dir);
  void remove();

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

}  // namespace pemrik_core::links::browser
