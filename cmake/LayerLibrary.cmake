# tessalin_layer(<target> [FOLDER <dir>] SOURCES <file>... LINKS <library>...)
# The library of one subsystem folder: its files (relative to FOLDER, by
# default the folder of the calling CMakeLists.txt), that folder on the
# include path of everything that links it, and the libraries directly below
# it, which bring the rest of the way down; so an include that climbs does
# not compile. A folder of headers alone becomes an interface library.
function(tessalin_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "FOLDER" "SOURCES;LINKS")
  if(NOT LAYER_SOURCES OR NOT LAYER_LINKS OR LAYER_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessalin_layer(${target}): needs SOURCES <file>... and LINKS <library>...")
  endif()
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(LAYER_FOLDER)
    set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${LAYER_FOLDER})
  endif()
  list(TRANSFORM LAYER_SOURCES PREPEND ${folder}/)
  set(compiled ${LAYER_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${LAYER_SOURCES})
    target_include_directories(${target} PUBLIC ${folder})
    target_link_libraries(${target} PUBLIC ${LAYER_LINKS} PRIVATE tessalin_options)
  else()
    add_library(${target} INTERFACE)
    target_sources(${target} INTERFACE ${LAYER_SOURCES})
    target_include_directories(${target} INTERFACE ${folder})
    target_link_libraries(${target} INTERFACE ${LAYER_LINKS})
  endif()
endfunction()
