# Compiles registry.json into the program: the document becomes a raw string literal in a
# generated source of vidrune_korvane, together with its entity names in order of first
# appearance (so the command tree can show the groups without decoding the document).
set(_korvane_json ${CMAKE_SOURCE_DIR}/src/korvane/registry.json)
set(_korvane_out ${CMAKE_BINARY_DIR}/generated/korvane/registry_document.cpp)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_korvane_json} ${CMAKE_SOURCE_DIR}/src/korvane/registry_document.cpp.in)

file(READ ${_korvane_json} VIDRUNE_KORVANE_DOCUMENT)
string(FIND "${VIDRUNE_KORVANE_DOCUMENT}" ")korvane_registry\"" _delim_at)
if(NOT _delim_at EQUAL -1)
  message(FATAL_ERROR "registry.json contains the raw-string delimiter )korvane_registry\"")
endif()

# Entity names in order of first appearance. A document that CMake cannot read leaves the list
# empty; the program then reports the decoding error itself when it loads the document.
set(VIDRUNE_KORVANE_ENTITIES "")
string(JSON _n ERROR_VARIABLE _err LENGTH "${VIDRUNE_KORVANE_DOCUMENT}" commands)
if(NOT _err AND _n GREATER 0)
  set(_seen "")
  math(EXPR _last "${_n} - 1")
  foreach(i RANGE ${_last})
    string(JSON _entity ERROR_VARIABLE _err GET "${VIDRUNE_KORVANE_DOCUMENT}" commands ${i} entity)
    if(NOT _err AND NOT "${_entity}" IN_LIST _seen)
      list(APPEND _seen "${_entity}")
      string(REPLACE "\\" "\\\\" _entity "${_entity}")
      string(REPLACE "\"" "\\\"" _entity "${_entity}")
      string(APPEND VIDRUNE_KORVANE_ENTITIES "    \"${_entity}\",\n")
    endif()
  endforeach()
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/korvane/registry_document.cpp.in ${_korvane_out} @ONLY)
target_sources(vidrune_korvane PRIVATE ${_korvane_out})

# The records themselves are compiled in as C++ built from the decoded document, so no run parses
# it; the tool fails the build on a document that does not decode.
add_executable(vidrune-korvane-gen ${CMAKE_SOURCE_DIR}/src/korvane/gen_table.cpp
  ${CMAKE_SOURCE_DIR}/src/korvane/registry.cpp)
target_include_directories(vidrune-korvane-gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vidrune-korvane-gen PRIVATE vidrune_platform nlohmann_json::nlohmann_json vidrune_fmt)
target_compile_options(vidrune-korvane-gen PRIVATE ${VIDRUNE_WARNINGS})
set(_korvane_table ${CMAKE_BINARY_DIR}/generated/korvane/registry_table.cpp)
add_custom_command(OUTPUT ${_korvane_table}
  COMMAND vidrune-korvane-gen ${_korvane_json} ${_korvane_table}
  DEPENDS vidrune-korvane-gen ${_korvane_json}
  COMMENT "Compiling the data command registry"
  VERBATIM)
target_sources(vidrune_korvane PRIVATE ${_korvane_table})
