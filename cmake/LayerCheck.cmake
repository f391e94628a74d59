# Checks that every quoted #include under ROOT points down the layers.
#   cmake -DROOT=<src folder> -P LayerCheck.cmake
# A file's layer is its first folder under src/ (src/platform/net/http.cpp is "platform").
# Each layer may include itself and the layers listed for it; "app" may include anything.
# auth sits just above config: its sign-in and refresh are what the service client's
# request routine relies on. service is the one way to the service; the subsystems above
# it send every request through it. receive sits above send and ring: a download keeps a
# progress row and names its file as the transfers do, and a "ring" item rings.
set(allowed_platform    platform)
set(allowed_core        core platform)
set(allowed_config      config core platform)
set(allowed_auth        auth config core platform)
set(allowed_updater     updater auth config core platform)
set(allowed_service     service auth config core platform)
set(allowed_media       media service auth config core platform)
set(allowed_notify      notify service auth config core platform)
set(allowed_send        send notify service auth config core platform)
set(allowed_receive     receive send ring notify service auth config core platform)
set(allowed_ring        ring notify service auth config core platform)
set(allowed_automations automations send ring notify media service auth config core platform)
set(layers platform core config auth updater service media notify send receive ring automations app)

cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.cpp ${ROOT}/*.hpp ${ROOT}/*.h ${ROOT}/*.c)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${ROOT}")
endif()
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(layer STREQUAL source)
    set(layer app)  # files at the root of src/ are main-level glue
  endif()
  if(NOT layer IN_LIST layers)
    string(APPEND faults "\n  ${source}: folder \"${layer}\" is in no layer")
    continue()
  endif()
  if(layer STREQUAL "app")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" target_layer "${target}")
    if(target_layer STREQUAL target)
      continue()  # a file beside this one, or a generated one
    endif()
    if(NOT target_layer IN_LIST layers)
      continue()  # generated files and headers outside src/
    endif()
    if(NOT target_layer IN_LIST allowed_${layer})
      string(APPEND faults "\n  ${source} (${layer}) includes ${target} (${target_layer})")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "wrong-way includes:${faults}")
endif()
message(STATUS "layers: ${ROOT}: every include points down")
