# The station itself: the page, every native layer, the program, its tests, tools and benchmarks.
# Under KTS_SANITIZE the native layers, tools and tests alone.
find_package(GTest REQUIRED)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
enable_testing()

# The page: npm builds web/ into dist/, which the asset generator embeds. A sanitizer build only
# tests the native side, so it embeds the dist/ the station's own build made and builds no page.
set(KTS_DIST_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Page build folder the asset set is generated from")
if(NOT KTS_SANITIZE)
    file(GLOB_RECURSE KTS_WEB_SOURCES CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/web/src/*
        ${CMAKE_SOURCE_DIR}/web/public/*
        ${CMAKE_SOURCE_DIR}/web/index.html
        ${CMAKE_SOURCE_DIR}/web/package.json
        ${CMAKE_SOURCE_DIR}/web/vite.config.ts
        ${CMAKE_SOURCE_DIR}/web/tailwind.config.ts)
    set(KTS_DIST_STAMP ${CMAKE_BINARY_DIR}/dist.stamp)
    add_custom_command(
        OUTPUT ${KTS_DIST_STAMP}
        COMMAND npm run build
        COMMAND ${CMAKE_COMMAND} -E touch ${KTS_DIST_STAMP}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
        DEPENDS ${KTS_WEB_SOURCES}
        COMMENT "Building the page into dist/"
        VERBATIM)
    add_custom_target(kts_page DEPENDS ${KTS_DIST_STAMP})
endif()

add_subdirectory(src/platform/text)
add_subdirectory(src/platform/json)
add_subdirectory(src/platform/url)
add_subdirectory(src/platform/runtime)
add_subdirectory(src/platform/http)
add_subdirectory(src/platform/shell)
add_subdirectory(src/products)
add_subdirectory(tools)
add_subdirectory(src/manifest)
add_subdirectory(src/app)
add_subdirectory(tests/native)
# The program under Xvfb and the benchmarks' figures belong to the station's own build.
if(NOT KTS_SANITIZE)
    add_subdirectory(tests/e2e)
    add_subdirectory(bench)
endif()

