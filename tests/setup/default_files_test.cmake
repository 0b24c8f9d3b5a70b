# The default settings files in the program folder survive a new configure and build, a deleted
# one comes back, and no partial copy is left beside them. Configures the real project into a scratch folder (without its tests,
# so that it stays quick) and builds only the target that lays out the defaults.
#
#   cmake -DVX_SOURCE_DIR=<project> -DSCRATCH=<folder> -DGENERATOR=<generator>
#         -DCXX_COMPILER=<compiler> -P default_files_test.cmake

foreach(v VX_SOURCE_DIR SCRATCH GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

# Each default file and where its shipped content lies in the sources.
set(defaults
  VMQServer.ini src/relay_server/config/VMQServer.ini
  ServerLogOption.ini src/relay_server/config/ServerLogOption.ini
  XVDlg.ini src/product/sample_pages/XVDlg.ini)
set(bin ${SCRATCH}/bin)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

# Nothing but the files themselves: a partial copy left in the program folder is a stray file a
# user sees, and a hard link to the real file besides.
function(expect_no_partial when)
  file(GLOB partial LIST_DIRECTORIES true ${bin}/*default-copy*)
  if(partial)
    message(FATAL_ERROR "${when}: partial copies left in the program folder: ${partial}")
  endif()
endfunction()

function(configure)
  run("configure" ${CMAKE_COMMAND} -S ${VX_SOURCE_DIR} -B ${SCRATCH} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DBUILD_TESTING=OFF)
  expect_no_partial("configure")
endfunction()

function(build)
  run("building default_files" ${CMAKE_COMMAND} --build ${SCRATCH} --target default_files)
  expect_no_partial("build")
endfunction()

# expect(<when> <name> <file with the expected content>)
function(expect when name expected)
  if(NOT EXISTS ${bin}/${name})
    message(FATAL_ERROR "${when}: ${name} is missing from the program folder")
  endif()
  file(READ ${bin}/${name} have)
  file(READ ${expected} want)
  if(NOT have STREQUAL want)
    message(FATAL_ERROR "${when}: ${name} holds\n${have}\ninstead of\n${want}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/edited)

configure()
while(defaults)
  list(POP_FRONT defaults name source)
  list(APPEND names ${name})
  set(source_of_${name} ${VX_SOURCE_DIR}/${source})
  expect("fresh configure" ${name} ${source_of_${name}})
  # The edit a user or a program would make: a changed value at the end.
  file(READ ${bin}/${name} content)
  file(WRITE ${SCRATCH}/edited/${name} "${content}\n[EDITED]\nPORT=64000\n")
  file(COPY_FILE ${SCRATCH}/edited/${name} ${bin}/${name})
endwhile()

configure()
foreach(name IN LISTS names)
  expect("second configure" ${name} ${SCRATCH}/edited/${name})
endforeach()
build()
foreach(name IN LISTS names)
  expect("build after the second configure" ${name} ${SCRATCH}/edited/${name})
endforeach()

# Deleted: back at the next build, and at the next configure.
foreach(name IN LISTS names)
  file(REMOVE ${bin}/${name})
endforeach()
build()
foreach(name IN LISTS names)
  expect("build after deleting" ${name} ${source_of_${name}})
  file(REMOVE ${bin}/${name})
endforeach()
configure()
foreach(name IN LISTS names)
  expect("configure after deleting" ${name} ${source_of_${name}})
endforeach()

# A copy cut short (the build stopped between its steps) leaves its partial file, perhaps a
# hard link to the file a user has edited since: the next run takes it away and leaves the
# user's file as it is.
foreach(name IN LISTS names)
  file(COPY_FILE ${SCRATCH}/edited/${name} ${bin}/${name})
  file(CREATE_LINK ${bin}/${name} ${bin}/${name}.default-copy)
endforeach()
build()
foreach(name IN LISTS names)
  expect("build after a copy cut short" ${name} ${SCRATCH}/edited/${name})
  file(CREATE_LINK ${bin}/${name} ${bin}/${name}.default-copy)
  file(REMOVE ${bin}/${name})
endforeach()
configure()
foreach(name IN LISTS names)
  expect("configure after a copy cut short" ${name} ${source_of_${name}})
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
