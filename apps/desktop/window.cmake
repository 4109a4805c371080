# The window: the front end built by npm and Vite, embedded by the asset generator, and the
# GTK and WebKitGTK sources (the library pemrik_window, linked by the executable and the
# window's tests alone). Its include root is window/, so its headers keep the spelling
# "pemrik_desktop/window/<module>.hpp" but exist only for what links pemrik_window:
# pemrik_desktop has no window toolkit header and cannot reach one.
enable_language(ASM)
option(PEMRIK_DEV_SERVER "Load the front end from Vite's development server on port 1420 (developer builds only)" OFF)

set(ui_dir ${CMAKE_CURRENT_SOURCE_DIR}/ui)
set(ui_build ${CMAKE_CURRENT_BINARY_DIR}/ui)
set(ui_dist ${ui_build}/dist)
set(ui_bin ${ui_dir}/node_modules/.bin)
file(MAKE_DIRECTORY ${ui_build})

# npm ci only when the lock (or the package list) changes, or when the packages are gone (npm
# writes its own copy of the lock into node_modules).
add_custom_command(
  OUTPUT ${ui_build}/npm-ci.stamp ${ui_dir}/node_modules/.package-lock.json
  COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${ui_build}/npm-ci.stamp
  DEPENDS ${ui_dir}/package-lock.json ${ui_dir}/package.json
  WORKING_DIRECTORY ${ui_dir}
  COMMENT "Installing the front end's npm packages"
  VERBATIM)

# The front end's npm packages alone, for what runs their tools outside this build (the
# window's start-up benchmark drives the window with their WebDriver client).
add_custom_target(pemrik_ui_npm DEPENDS ${ui_build}/npm-ci.stamp)

# Type check and Vite only when a source of the page changes (its tests change no bundle).
file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui_dir}/src/*)
list(FILTER ui_sources EXCLUDE REGEX "(\\.test\\.tsx?$|/src/testing/)")
add_custom_command(
  OUTPUT ${ui_build}/vite.stamp
  COMMAND ${ui_bin}/tsc --noEmit -p .
  COMMAND ${ui_bin}/vite build --outDir ${ui_dist} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${ui_build}/vite.stamp
  DEPENDS ${ui_build}/npm-ci.stamp ${ui_sources} ${ui_dir}/index.html ${ui_dir}/vite.config.ts ${ui_dir}/tsconfig.json
  WORKING_DIRECTORY ${ui_dir}
  COMMENT "Building the front end"
  VERBATIM)

# The generator compresses Vite's output and writes the asset table; it runs on the build
# machine only.
add_executable(embed_assets ${CMAKE_CURRENT_SOURCE_DIR}/embed/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
set(ui_generated ${CMAKE_CURRENT_BINARY_DIR}/ui-assets)
add_custom_command(
  OUTPUT ${ui_generated}/assets.S ${ui_generated}/asset_table.cpp
  COMMAND embed_assets ${ui_dist} ${ui_generated}
  DEPENDS embed_assets ${ui_build}/vite.stamp
  COMMENT "Embedding the front end"
  VERBATIM)

file(GLOB window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window/pemrik_desktop/window/*.cpp)
set(window_icon ${CMAKE_CURRENT_SOURCE_DIR}/icons/32x32.png)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/window/pemrik_desktop/window/window_icon.S PROPERTIES
  COMPILE_DEFINITIONS "PEMRIK_WINDOW_ICON=\"${window_icon}\""
  OBJECT_DEPENDS ${window_icon})
add_library(pemrik_window STATIC ${window_sources} ${CMAKE_CURRENT_SOURCE_DIR}/window/pemrik_desktop/window/window_icon.S
  ${ui_generated}/assets.S ${ui_generated}/asset_table.cpp)
target_include_directories(pemrik_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/window)
target_link_libraries(pemrik_window PUBLIC pemrik_desktop PkgConfig::WEBKITGTK PRIVATE PkgConfig::BROTLI nlohmann_json::nlohmann_json)
if(PEMRIK_DEV_SERVER)
  target_compile_definitions(pemrik_window PRIVATE PEMRIK_DEV_SERVER)
endif()

if(PEMRIK_TESTS)
  file(GLOB window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/*.cpp)
  add_executable(pemrik_window_tests ${window_tests})
  target_link_libraries(pemrik_window_tests PRIVATE pemrik_window nlohmann_json::nlohmann_json GTest::gtest pemrik_test_main)
  target_compile_definitions(pemrik_window_tests PRIVATE PEMRIK_UI_DIST="${ui_dist}")
  gtest_discover_tests(pemrik_window_tests DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "TZ=UTC")

  # The window itself in the test's process, under a virtual X server.
  file(GLOB window_gui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/window-gui/*.cpp)
  add_executable(pemrik_window_gui_tests ${window_gui_tests})
  target_link_libraries(pemrik_window_gui_tests PRIVATE pemrik_window pemrik_core_testing fmt::fmt nlohmann_json::nlohmann_json GTest::gtest pemrik_test_main)

  # The page's own tests, and the real window driven through WebKitWebDriver under a virtual
  # X server. Each end-to-end test gives the window private XDG folders and a drive of its own.
  add_test(NAME ui_vitest COMMAND ${ui_bin}/vitest run WORKING_DIRECTORY ${ui_dir})
  # No word of another system's desktop in the built page nor in the program's own texts.
  add_test(NAME linux_words COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/linux_words.py ${ui_dist} ${PROJECT_SOURCE_DIR})
  # No text names a command the executable lacks, and no built screen is a placeholder.
  add_test(NAME own_commands COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/own_commands.py ${ui_dist} ${PROJECT_SOURCE_DIR}
    $<TARGET_FILE:pemrik-desktop>)
  find_program(XVFB_RUN xvfb-run REQUIRED)
  add_test(NAME window_gui COMMAND ${XVFB_RUN} -a $<TARGET_FILE:pemrik_window_gui_tests>)
  # xvfb-run -a picks a free display by looking; two starting at once could pick the same.
  set_tests_properties(window_gui PROPERTIES ENVIRONMENT "NO_AT_BRIDGE=1" TIMEOUT 120 RESOURCE_LOCK xvfb)
  # drag-files drags files onto the window as a file manager would (XTest moves the pointer),
  # for the window flows.
  pkg_check_modules(DRAG_SOURCE REQUIRED IMPORTED_TARGET gtk+-3.0 x11 xtst)
  add_executable(drag-files testing/pemrik_desktop_testing/drag_files.cpp)
  target_link_libraries(drag-files PRIVATE PkgConfig::DRAG_SOURCE)
  # The window's keychain is a Secret Service of the run's own; the account screen talks to
  # the sync engine's account service fake.
  add_test(NAME window_e2e
    COMMAND ${PROJECT_SOURCE_DIR}/libs/pemrik-secrets/tests/scripts/in-keyring.sh
      ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" ${NODE_PROGRAM} --test --test-concurrency=1 e2e/
    WORKING_DIRECTORY ${ui_dir})
  set_tests_properties(window_e2e PROPERTIES
    ENVIRONMENT "PEMRIK_DESKTOP_EXE=$<TARGET_FILE:pemrik-desktop>;PEMRIK_DRAG_FILES=$<TARGET_FILE:drag-files>;NO_AT_BRIDGE=1;PEMRIK_ACCOUNTS_FAKES=${CMAKE_BINARY_DIR}/sync-fakes"
    TIMEOUT 600
    # The longest test of the run: marked costly, CTest starts it among the first.
    COST 1000
    RESOURCE_LOCK xvfb)
  # The imports from the Connections screen's cards (a 200 MB Takeout among them), in a test of
  # their own: the window flows above already take most of their time limit. The file's name
  # keeps it out of the run of e2e/ above.
  add_test(NAME window_e2e_imports
    COMMAND ${PROJECT_SOURCE_DIR}/libs/pemrik-secrets/tests/scripts/in-keyring.sh
      ${XVFB_RUN} -a -s "-screen 0 1600x1000x24" ${NODE_PROGRAM} --test --test-concurrency=1 e2e/imports.flow.mjs
    WORKING_DIRECTORY ${ui_dir})
  set_tests_properties(window_e2e_imports PROPERTIES
    ENVIRONMENT "PEMRIK_DESKTOP_EXE=$<TARGET_FILE:pemrik-desktop>;NO_AT_BRIDGE=1"
    TIMEOUT 600
    COST 500
    RESOURCE_LOCK xvfb)
endif()
