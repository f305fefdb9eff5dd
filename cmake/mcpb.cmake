# The MCP Bundle, a desktop host's one-click install of `vidrune mcp`:
# `cmake --build build --target mcpb` writes build/vidrune-VERSION-linux-ARCH.mcpb (cmake/mcpb/bundle.cmake
# packs it; the manifest's tools come from the packed program). Not built by default.
# The repository names no license yet: SPDX's NOASSERTION (nothing claimed) until it does.
set(VIDRUNE_LICENSE "NOASSERTION")
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _mcpb_arch)
set(VIDRUNE_MCPB_FILE ${CMAKE_BINARY_DIR}/vidrune-${PROJECT_VERSION}-linux-${_mcpb_arch}.mcpb)
set(_mcpb_sources ${CMAKE_SOURCE_DIR}/cmake/mcpb)
add_custom_command(OUTPUT ${VIDRUNE_MCPB_FILE}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vidrune> -DMODULE=$<TARGET_FILE:vidrune-fastprint>
    -DSTRIP=${CMAKE_STRIP} -DSTAGE=${CMAKE_BINARY_DIR}/mcpb -DWORK=${CMAKE_BINARY_DIR}/mcpb-work
    -DOUTPUT=${VIDRUNE_MCPB_FILE} -DTEMPLATE_DIR=${_mcpb_sources} -DVIDRUNE_VERSION=${PROJECT_VERSION}
    -DVIDRUNE_DEFAULT_ORIGIN=${VIDRUNE_DEFAULT_ORIGIN} "-DVIDRUNE_CONTACT_NAME=${VIDRUNE_CONTACT_NAME}"
    -DVIDRUNE_CONTACT_EMAIL=${VIDRUNE_CONTACT_EMAIL} -DVIDRUNE_LICENSE=${VIDRUNE_LICENSE}
    -P ${_mcpb_sources}/bundle.cmake
  DEPENDS vidrune vidrune-fastprint ${_mcpb_sources}/bundle.cmake ${_mcpb_sources}/manifest.json.in
    ${_mcpb_sources}/icon.png
  COMMENT "Packing the MCP Bundle"
  VERBATIM)
add_custom_target(mcpb DEPENDS ${VIDRUNE_MCPB_FILE})
