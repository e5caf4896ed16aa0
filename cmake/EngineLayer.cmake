# tsl2_engine_layer(<folder> BELOW <library> SOURCES <file>...)
# The library tsl2_<folder> of one engine folder, in the folder's
# CMakeLists.txt: its files, its folder on the include path of everything
# that links it, and the one layer directly below it (which brings the rest
# of the way down), so an include that climbs does not compile. A folder of
# headers alone becomes an interface library.
function(tsl2_engine_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "BELOW" "SOURCES")
  if(NOT LAYER_BELOW OR NOT LAYER_SOURCES OR LAYER_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tsl2_engine_layer(${folder}): needs BELOW <library> and SOURCES <file>...")
  endif()
  set(target tsl2_${folder})
  set(compiled ${LAYER_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${LAYER_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${LAYER_BELOW} PRIVATE tessalin_options)
  else()
    add_library(${target} INTERFACE)
    list(TRANSFORM LAYER_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    target_sources(${target} INTERFACE ${LAYER_SOURCES})
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${LAYER_BELOW})
  endif()
endfunction()
