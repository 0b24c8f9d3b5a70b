# Settings packages (zip archives through minizip) and the settings program's small dialogs.
# xvui_packages_core: packages/ and the other-functions dialog's commands and texts (dialogs/
# etc_commands, etc_strings), no windows; xvui_packages: the other-functions and reboot
# wait-time dialogs (dialogs/), which start those commands.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip)

add_library(xvui_packages_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/etc_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/etc_strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packages/settings_package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packages/zip_archive.cpp
)
target_include_directories(xvui_packages_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(xvui_packages_core PUBLIC xvui_core vx_platform XVGCode PRIVATE PkgConfig::MINIZIP vx_options)

add_library(xvui_packages STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/etc_menu_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/reboot_delay_dlg.cpp
)
target_link_libraries(xvui_packages PUBLIC xvui_packages_core vx_desktop vx_prompt XVCtrl XVPW
                                           XVSN XVRes Qt6::Widgets)
