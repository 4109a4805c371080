# Picture blocks of the MCP server's get_original tool: decoding, turning upright, scaling and
# encoding pictures with libvips (the recognition layer may have found it already).
if(NOT TARGET PkgConfig::VIPS)
  pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
endif()
# Fetching a file attached in a chat from its link: libcurl, fenced to public https addresses.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
