# Warnings for our own targets (third-party headers are included as SYSTEM).
function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                         -Wno-unused-parameter -Wno-missing-field-initializers
                         $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
endfunction()

# Collects the sources of a folder tree, so that adding a file needs no list edit.
function(kv_glob out)
  cmake_parse_arguments(G "" "" "DIRS;EXCLUDE" ${ARGN})
  set(files)
  foreach(d ${G_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.cc)
    list(APPEND files ${found})
  endforeach()
  foreach(ex ${G_EXCLUDE})
    list(FILTER files EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
