# Text recognition, PDF reading, transcription and thumbnails (the recognition layer).
# Each is opened on its first call (first_use.cmake), so a start that reads no picture,
# recording or PDF loads none of them.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pemrik_load_on_first_use(PkgConfig::POPPLER_CPP poppler-cpp)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pemrik_load_on_first_use(PkgConfig::TESSERACT tesseract lept curl)
# Debian's sphinxbase.pc names an include folder that does not exist, which CMake refuses
# in an imported target; the flags are taken from pkg-config without it.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
list(FILTER POCKETSPHINX_INCLUDE_DIRS EXCLUDE REGEX "^/usr/include/sphinxbase$")
add_library(pemrik_pocketsphinx INTERFACE IMPORTED)
target_include_directories(pemrik_pocketsphinx INTERFACE ${POCKETSPHINX_INCLUDE_DIRS})
target_link_libraries(pemrik_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})
pemrik_load_on_first_use(pemrik_pocketsphinx pocketsphinx sphinxbase sphinxad)
pkg_check_modules(FFMPEG_AUDIO REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pemrik_load_on_first_use(PkgConfig::FFMPEG_AUDIO avformat avcodec swresample avutil)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pemrik_load_on_first_use(PkgConfig::VIPS vips gio-2.0 gobject-2.0 glib-2.0)
# libraw_r.pc adds -fopenmp to the link flags, which clang turns into a library Debian does
# not ship with it; the library itself already links its OpenMP runtime.
pkg_check_modules(LIBRAW REQUIRED libraw_r)
add_library(pemrik_libraw INTERFACE IMPORTED)
target_include_directories(pemrik_libraw INTERFACE ${LIBRAW_INCLUDE_DIRS})
# Its flags also name the C++ standard library, which the compiler links anyway: named here it
# would be the shared copy, in a program that links the standard library in (apps/desktop).
set(libraw_links ${LIBRAW_LINK_LIBRARIES})
list(FILTER libraw_links EXCLUDE REGEX "stdc\\+\\+(\\.so[.0-9]*)?$")
target_link_libraries(pemrik_libraw INTERFACE ${libraw_links})
pemrik_load_on_first_use(pemrik_libraw raw_r lcms2)
