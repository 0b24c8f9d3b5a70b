# Settings packages (zip archives through minizip) and the settings program's small dialogs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip)

add_library(xvui_packages_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/etc_strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_archive.cpp
)
target_include_directories(xvui_packages_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(xvui_packages_core PUBLIC vx_platform XVGCode PRIVATE PkgConfig::MINIZIP vx_options)
