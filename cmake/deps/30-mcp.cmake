# Picture blocks of the MCP server's get_original tool: decoding, turning upright, scaling and
# encoding pictures with libvips.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
# Fetching a file attached in a chat from its link: libcurl, fenced to public https addresses.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
