# `cmake --install <build> --prefix <dir>` lays out <dir>/bin as the build lays out <build>/bin:
# the programs, the project's shared libraries and page plug-ins (found through $ORIGIN), the
# default settings files, the factory data file and the "Except" folder. A settings file that is
# already there is kept, so a reinstall leaves the user's port, log choice and catalogue alone.
#
# Included once every target of the program folder exists. The target program_folder builds
# everything installed.

set(VX_INSTALL_BIN_DIR bin)

# Every program and library the build puts into the program folder.
function(vx_targets_below dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vx_targets_below("${subdir}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

vx_targets_below("${PROJECT_SOURCE_DIR}" targets)
foreach(target IN LISTS targets)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
  else()
    continue()
  endif()
  if(folder STREQUAL VX_BIN_DIR)
    install(TARGETS ${target} RUNTIME DESTINATION ${VX_INSTALL_BIN_DIR}
                              LIBRARY DESTINATION ${VX_INSTALL_BIN_DIR})
    list(APPEND VX_PROGRAM_FOLDER_TARGETS ${target})
  endif()
endforeach()
add_custom_target(program_folder)
add_dependencies(program_folder ${VX_PROGRAM_FOLDER_TARGETS} XVOrg_dat default_files)

# The default settings files, each copied only where it is missing (the build's own rule).
get_property(defaults GLOBAL PROPERTY VX_DEFAULT_FILES)
foreach(source IN LISTS defaults)
  get_filename_component(name "${source}" NAME)
  set(destination "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VX_INSTALL_BIN_DIR}/${name}")
  install(CODE "
    set(VX_COPY_SOURCE \"${source}\")
    set(VX_COPY_DESTINATION \"${destination}\")
    if(EXISTS \"\${VX_COPY_DESTINATION}\")
      message(STATUS \"Keeping: \${VX_COPY_DESTINATION}\")
    else()
      message(STATUS \"Installing: \${VX_COPY_DESTINATION}\")
    endif()
    include(\"${VX_DEFAULT_FILES_SCRIPT}\")")
endforeach()

# The factory data file, which no program writes, and the folder XVUI writes its change log and
# dated backups into but never makes.
install(FILES ${VX_BIN_DIR}/XVOrg.dat DESTINATION ${VX_INSTALL_BIN_DIR})
install(DIRECTORY DESTINATION ${VX_INSTALL_BIN_DIR}/Except)
