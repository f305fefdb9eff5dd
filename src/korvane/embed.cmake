# Compiles registry.json into the program as it is: a generated source of vidrune_korvane holds
# the document as one raw string literal, decoded when a data command first needs it.
set(_korvane_json ${CMAKE_SOURCE_DIR}/src/korvane/registry.json)
set(_korvane_in ${CMAKE_SOURCE_DIR}/src/korvane/registry_document.cpp.in)
set(_korvane_out ${CMAKE_BINARY_DIR}/generated/korvane/registry_document.cpp)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_korvane_json} ${_korvane_in})

file(READ ${_korvane_json} VIDRUNE_KORVANE_DOCUMENT)
string(FIND "${VIDRUNE_KORVANE_DOCUMENT}" ")korvane_registry\"" _delim_at)
if(NOT _delim_at EQUAL -1)
  message(FATAL_ERROR "registry.json contains the raw-string delimiter )korvane_registry\"")
endif()
configure_file(${_korvane_in} ${_korvane_out} @ONLY)
target_sources(vidrune_korvane PRIVATE ${_korvane_out})
