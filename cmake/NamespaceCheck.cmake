# Checks that every named namespace under ROOT is its folder's, or one inside it that no
# other folder owns.
#   cmake -DROOT=<src folder> -P NamespaceCheck.cmake
# A folder owns one namespace: src/a/b/ owns corvane::a::b; platform's modules are named
# by their own folder (src/platform/net/ owns corvane::net) and core holds the shared types
# of corvane itself (core/media/ holds media's types, in corvane::media). A file opens its
# folder's namespace, or one inside it that is no other folder's (corvane::shell::theme in
# src/platform/shell/, corvane::log in src/platform/), and may nest `detail`. Each is
# written in one piece, so a file that switches to another folder's namespace, or nests a
# namespace of its own by a bare name, is reported.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.cpp ${ROOT}/*.hpp)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${ROOT}")
endif()

function(folder_namespace source out)
  get_filename_component(folder "${source}" DIRECTORY)
  string(REGEX REPLACE "^(platform|core)(/|$)" "" folder "${folder}")
  string(REPLACE "/" "::" name "${folder}")
  if(name STREQUAL "")
    set(${out} corvane PARENT_SCOPE)
  else()
    set(${out} "corvane::${name}" PARENT_SCOPE)
  endif()
endfunction()

set(owned "")
foreach(source IN LISTS sources)
  folder_namespace("${source}" name)
  list(APPEND owned "${name}")
endforeach()
list(REMOVE_DUPLICATES owned)

set(faults "")
foreach(source IN LISTS sources)
  folder_namespace("${source}" want)
  file(STRINGS ${ROOT}/${source} opened REGEX "^[ \t]*(inline[ \t]+)?namespace[ \t]+[A-Za-z_:]+[ \t]*{")
  foreach(line IN LISTS opened)
    string(REGEX REPLACE "^[ \t]*(inline[ \t]+)?namespace[ \t]+([A-Za-z_:]+).*" "\\2" name "${line}")
    set(ok FALSE)
    if(name STREQUAL want OR name STREQUAL "detail")
      set(ok TRUE)
    elseif(name MATCHES "^${want}::[A-Za-z_:]+$")
      set(ok TRUE)
      foreach(other IN LISTS owned)
        if(other MATCHES "^${want}::" AND (name STREQUAL other OR name MATCHES "^${other}::"))
          set(ok FALSE)  # inside a deeper folder's namespace
        endif()
      endforeach()
    endif()
    if(NOT ok)
      string(APPEND faults "\n  ${source}: namespace ${name} (its folder's is ${want})")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "namespaces that are not their folder's:${faults}")
endif()
message(STATUS "namespaces: ${ROOT}: every namespace is its folder's")
