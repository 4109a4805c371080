# The messaging importers read private copies of WhatsApp for Mac's chat databases with SQLite.
if(NOT TARGET PkgConfig::SQLITE)
  pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
endif()
