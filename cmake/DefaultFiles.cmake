# Default settings files in the program folder. A user and the programs themselves write these
# files, so a default is copied only where the file is missing: at configure time and again at
# every build (a file deleted after the configure comes back), never over an existing file.
#
# In a project:  include(DefaultFiles)
#                vx_default_files(DESTINATION <folder> FILES <file>...)
#                and the target default_files, which lays them all out (a program that reads
#                them depends on it).
# At build time: cmake -DVX_COPY_SOURCE=<file> -DVX_COPY_DESTINATION=<file> -P DefaultFiles.cmake

function(vx_copy_if_missing source destination)
  # A partial copy left by a run cut short goes first; it may be a hard link to the real file,
  # so it is unlinked, never written to.
  set(partial "${destination}.default-copy")
  file(REMOVE "${partial}")
  if(EXISTS "${destination}" OR IS_SYMLINK "${destination}")
    return()
  endif()
  get_filename_component(folder "${destination}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  # A rename that never replaces: a file written meanwhile stays, and no program reads half a
  # copy. CMake 3.25 makes it a hard link and keeps the old name, so the old name is removed
  # whatever the result.
  file(COPY_FILE "${source}" "${partial}")
  file(RENAME "${partial}" "${destination}" RESULT renamed NO_REPLACE)
  file(REMOVE "${partial}")
endfunction()

if(DEFINED VX_COPY_SOURCE)
  vx_copy_if_missing("${VX_COPY_SOURCE}" "${VX_COPY_DESTINATION}")
  return()
endif()

set(VX_DEFAULT_FILES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
if(NOT TARGET default_files)
  add_custom_target(default_files ALL)
endif()

# The shipped content of each file also goes to <build>/defaults/, which nobody edits: tests
# take their defaults from there.
function(vx_default_files)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DESTINATION" "FILES")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(source "${file}" ABSOLUTE)
    get_filename_component(name "${file}" NAME)
    set(destination "${arg_DESTINATION}/${name}")
    configure_file("${source}" "${CMAKE_BINARY_DIR}/defaults/${name}" COPYONLY)
    if(arg_DESTINATION STREQUAL VX_BIN_DIR)  # installed with the program folder
      set_property(GLOBAL APPEND PROPERTY VX_DEFAULT_FILES "${source}")
    endif()
    vx_copy_if_missing("${source}" "${destination}")
    # A target with no output runs at every build.
    add_custom_target(default_file_${name}
      COMMAND ${CMAKE_COMMAND} -DVX_COPY_SOURCE=${source} -DVX_COPY_DESTINATION=${destination}
              -P ${VX_DEFAULT_FILES_SCRIPT}
      VERBATIM)
    add_dependencies(default_files default_file_${name})
  endforeach()
endfunction()
