# The messaging importers read private copies of WhatsApp for Mac's chat databases with SQLite.
if(NOT TARGET PkgConfig::SQLITE)
  pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
  # Opened on first use (first_use.cmake): the MCP mode answers without it.
  pemrik_load_on_first_use(PkgConfig::SQLITE sqlite3)
endif()
