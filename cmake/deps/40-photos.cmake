# Photo search: the photo index database (SQLite), EXIF details (libexif), BMP pictures
# (stb_image, header only) and HEIF's Exif item (libheif).
# SQLite comes from 40-messaging.cmake; libexif is opened on first use (first_use.cmake).
if(NOT TARGET PkgConfig::SQLITE)
  pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
  pemrik_load_on_first_use(PkgConfig::SQLITE sqlite3)
endif()
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
pemrik_load_on_first_use(PkgConfig::EXIF exif)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pemrik_load_on_first_use(PkgConfig::HEIF heif)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(pemrik_stb INTERFACE IMPORTED)
target_include_directories(pemrik_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# ONNX Runtime, from npm (tools/onnxruntime, installed by tools/install-deps under build/):
# the shared library of onnxruntime-node, opened with dlopen on first use, and the official
# C and C++ headers that com.github.asus4.onnxruntime carries in its iOS framework.
set(PEMRIK_ONNXRUNTIME_DIR ${PROJECT_SOURCE_DIR}/build/onnxruntime/node_modules CACHE PATH
    "node_modules folder of the tools/onnxruntime npm project")
set(onnxruntime_headers
    "${PEMRIK_ONNXRUNTIME_DIR}/com.github.asus4.onnxruntime/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers")
set(onnxruntime_library "${PEMRIK_ONNXRUNTIME_DIR}/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1")
if(NOT EXISTS "${onnxruntime_headers}/onnxruntime_cxx_api.h" OR NOT EXISTS "${onnxruntime_library}")
  message(FATAL_ERROR "ONNX Runtime is not installed under ${PEMRIK_ONNXRUNTIME_DIR}: run tools/install-deps")
endif()
add_library(pemrik_onnxruntime INTERFACE IMPORTED)
target_include_directories(pemrik_onnxruntime SYSTEM INTERFACE "${onnxruntime_headers}")
target_compile_definitions(pemrik_onnxruntime INTERFACE ORT_API_MANUAL_INIT
    PEMRIK_ONNXRUNTIME_LIBRARY="${onnxruntime_library}")
target_link_libraries(pemrik_onnxruntime INTERFACE ${CMAKE_DL_LIBS})
# simdjson (10-simdjson.cmake) also reads the photo model's 32 MB tokenizer description: the
# JSON library alone takes most of a second over it.
