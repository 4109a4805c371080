# Picture blocks of the MCP server's get_original tool: decoding, turning upright, scaling and
# encoding pictures with libvips (the recognition layer may have found it already).
if(NOT TARGET PkgConfig::VIPS)
  pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
  pemrik_load_on_first_use(PkgConfig::VIPS vips gio-2.0 gobject-2.0 glib-2.0)
endif()
