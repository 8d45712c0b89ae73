# The shell's GTK-free core: the asset scheme's lookup and the command authority. Included by the
# shell's own CMakeLists.txt and by the tests that need it, whichever comes first.
include_guard(GLOBAL)
add_library(kts_shell_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/asset_lookup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority.cpp)
target_include_directories(kts_shell_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kts_shell_core PRIVATE kts_text)
