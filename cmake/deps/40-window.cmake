# The desktop window: GTK 3 and WebKitGTK 4.1 show the front end; Brotli keeps the embedded
# front end small (the generator compresses, the window decompresses per request).
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_program(NPM_PROGRAM npm REQUIRED)
find_program(NODE_PROGRAM node REQUIRED)
