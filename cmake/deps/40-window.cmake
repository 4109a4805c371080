# The desktop window: GTK 3 and WebKitGTK 4.1 show the front end; Brotli keeps the embedded
# front end small (the generator compresses, the window decompresses per request).
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
# GModule's flags export every function of the program, for GtkBuilder to connect signals by
# name, which the window never asks it to: the table of some 12,000 names would be read at
# every start, and searched first for each name the loader binds.
get_target_property(webkit_link_options PkgConfig::WEBKITGTK INTERFACE_LINK_OPTIONS)
list(REMOVE_ITEM webkit_link_options -Wl,--export-dynamic)
set_target_properties(PkgConfig::WEBKITGTK PROPERTIES INTERFACE_LINK_OPTIONS "${webkit_link_options}")
# The toolkit and the web view are opened on their first call (first_use.cmake): the MCP
# mode, which shows no window, never loads them.
pemrik_load_on_first_use(PkgConfig::WEBKITGTK webkit2gtk-4.1 gtk-3 gdk-3 pangocairo-1.0 pango-1.0 harfbuzz atk-1.0
  cairo-gobject cairo gdk_pixbuf-2.0 soup-3.0 javascriptcoregtk-4.1 gmodule-2.0 gio-2.0 gobject-2.0 glib-2.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# Opened on first use as well: the MCP mode serves no page.
pemrik_load_on_first_use(PkgConfig::BROTLI brotlienc brotlidec)
find_program(NPM_PROGRAM npm REQUIRED)
find_program(NODE_PROGRAM node REQUIRED)
