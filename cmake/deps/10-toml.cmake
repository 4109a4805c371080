# TOML reading for the settings file (writing is our own, for its exact layout).
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
