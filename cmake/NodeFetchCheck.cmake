# Checks that an old `node` first on PATH makes the build fetch the pinned Node 20 and npm
# into the build tree (cmake/Node.cmake). The stub reports v18 and runs the real node for
# anything else, as Debian 12's node 18 would run npm. SRC is the source tree, WORK a
# folder of the build tree.
find_program(real_node node REQUIRED)
set(stub_dir ${WORK}/stub)
file(MAKE_DIRECTORY ${stub_dir})
file(WRITE ${stub_dir}/node "#!/bin/sh\ncase \"$1\" in --version|-v) echo v18.19.0; exit 0;; esac\nexec ${real_node} \"$@\"\n")
file(CHMOD ${stub_dir}/node PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)

execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${stub_dir}:$ENV{PATH}"
    ${CMAKE_COMMAND} -S ${SRC}/tests/data/node_fetch -B ${WORK}/project -DCORVANE_ROOT=${SRC}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring with an old node failed:\n${out}")
endif()
file(STRINGS ${WORK}/project/node.txt picked)
list(GET picked 0 node)
list(GET picked 1 npm_cli)
if(NOT node STREQUAL "${WORK}/project/node/node/bin/node")
  message(FATAL_ERROR "the build did not take the fetched node: '${node}'")
endif()
execute_process(COMMAND ${node} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT version STREQUAL "v20.20.2")
  message(FATAL_ERROR "the fetched node reports '${version}'")
endif()
execute_process(COMMAND ${node} ${npm_cli} --version OUTPUT_VARIABLE npm_version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT npm_version STREQUAL "10.9.4")
  message(FATAL_ERROR "the fetched npm reports '${npm_version}'")
endif()
