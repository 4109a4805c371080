# TOML reading for the settings file (writing is our own, for its exact layout). The library
# is used header-only, always through pemrik_core/config/toml.hpp: a shared library of its own
# would be one more to load at every start (the MCP mode reads the settings before it answers).
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
set_target_properties(PkgConfig::TOMLPLUSPLUS PROPERTIES
  INTERFACE_COMPILE_OPTIONS ""
  INTERFACE_COMPILE_DEFINITIONS "TOML_HEADER_ONLY=1"
  INTERFACE_LINK_LIBRARIES ""
  INTERFACE_LINK_OPTIONS "")
