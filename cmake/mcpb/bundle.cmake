# Packs the MCP Bundle (cmake/mcpb.cmake runs it): the program and its fast printer's module in
# server/, the icon, and manifest.json, whose tools are what the packed program itself lists
# (tools/list of `vidrune mcp --toolsets all`), so the manifest cannot drift from the server.
# Usage: cmake -DPROGRAM=... -DMODULE=... -DSTRIP=... -DSTAGE=... -DWORK=... -DOUTPUT=... -DTEMPLATE_DIR=...
#          -DVIDRUNE_VERSION=... -DVIDRUNE_DEFAULT_ORIGIN=... -DVIDRUNE_CONTACT_NAME=... -DVIDRUNE_CONTACT_EMAIL=...
#          -DVIDRUNE_LICENSE=... -P bundle.cmake
cmake_minimum_required(VERSION 3.25)
foreach(v PROGRAM MODULE STAGE WORK OUTPUT TEMPLATE_DIR VIDRUNE_VERSION VIDRUNE_DEFAULT_ORIGIN VIDRUNE_CONTACT_NAME
    VIDRUNE_CONTACT_EMAIL VIDRUNE_LICENSE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "bundle.cmake: -D${v}=... is missing")
  endif()
endforeach()

# The text as a JSON string, quotes included.
function(json_quote var)
  set(s "${${var}}")
  string(REPLACE "\\" "\\\\" s "${s}")
  string(REPLACE "\"" "\\\"" s "${s}")
  string(REPLACE "\n" "\\n" s "${s}")
  string(REPLACE "\r" "\\r" s "${s}")
  string(REPLACE "\t" "\\t" s "${s}")
  set(${var} "\"${s}\"" PARENT_SCOPE)
endfunction()

# The reply to tools/list (id 2) of `PROGRAM mcp --toolsets all`, started with an empty HOME.
function(list_tools program out)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/home")
  file(WRITE "${WORK}/requests.jsonl"
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
    "\"capabilities\":{},\"clientInfo\":{\"name\":\"mcpb-manifest\",\"version\":\"${VIDRUNE_VERSION}\"}}}\n"
    "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=VIDRUNE_MCP_BUDGET HOME=${WORK}/home VIDRUNE_NO_UPDATE_CHECK=1
      "${program}" mcp --toolsets all
    INPUT_FILE "${WORK}/requests.jsonl" OUTPUT_VARIABLE reply ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} mcp failed (${rc}): ${err}")
  endif()
  # One answer a line; lines are walked by position, as a JSON text may hold list separators.
  while(NOT reply STREQUAL "")
    string(FIND "${reply}" "\n" end)
    if(end EQUAL -1)
      string(LENGTH "${reply}" end)
    endif()
    string(SUBSTRING "${reply}" 0 ${end} line)
    math(EXPR next "${end} + 1")
    string(SUBSTRING "${reply}" ${next} -1 reply)
    string(JSON id ERROR_VARIABLE bad GET "${line}" id)
    if(NOT bad AND id EQUAL 2)
      set(${out} "${line}" PARENT_SCOPE)
      return()
    endif()
  endwhile()
  message(FATAL_ERROR "${program} mcp did not answer tools/list: ${err}")
endfunction()

# The manifest's tools, as JSON text: each tool's name and description, in the server's order.
function(manifest_tools reply out count)
  string(JSON n LENGTH "${reply}" result tools)
  if(n EQUAL 0)
    message(FATAL_ERROR "the program lists no tools")
  endif()
  math(EXPR last "${n} - 1")
  set(tools "")
  foreach(i RANGE ${last})
    string(JSON name GET "${reply}" result tools ${i} name)
    string(JSON description GET "${reply}" result tools ${i} description)
    json_quote(name)
    json_quote(description)
    if(NOT tools STREQUAL "")
      string(APPEND tools ",")
    endif()
    string(APPEND tools "\n    {\"name\": ${name}, \"description\": ${description}}")
  endforeach()
  set(${out} "[${tools}\n  ]" PARENT_SCOPE)
  set(${count} ${n} PARENT_SCOPE)
endfunction()

# The bundle's files. The program is stripped (it records its module's bytes, not its own); the
# module goes beside it, where the program looks after the installed library folder, exactly as
# built: the program loads only the file it recorded.
set(VIDRUNE_MCPB_PROGRAM server/vidrune)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/server")
if(STRIP)
  execute_process(COMMAND "${STRIP}" --strip-all -o "${STAGE}/${VIDRUNE_MCPB_PROGRAM}" "${PROGRAM}"
    COMMAND_ERROR_IS_FATAL ANY)
else()
  file(COPY_FILE "${PROGRAM}" "${STAGE}/${VIDRUNE_MCPB_PROGRAM}")
endif()
file(CHMOD "${STAGE}/${VIDRUNE_MCPB_PROGRAM}"
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${MODULE}" DESTINATION "${STAGE}/server")
file(COPY "${TEMPLATE_DIR}/icon.png" DESTINATION "${STAGE}")

list_tools("${STAGE}/${VIDRUNE_MCPB_PROGRAM}" reply)
manifest_tools("${reply}" VIDRUNE_MCPB_TOOLS tool_count)
file(READ "${TEMPLATE_DIR}/manifest.json.in" template)
string(CONFIGURE "${template}" manifest @ONLY)
string(JSON listed ERROR_VARIABLE bad LENGTH "${manifest}" tools)
if(bad OR NOT listed EQUAL tool_count)
  message(FATAL_ERROR "the manifest made is not the JSON meant: ${bad}")
endif()
file(WRITE "${STAGE}/manifest.json" "${manifest}")

# Written beside the bundle, then renamed over it: a failed run never leaves half a bundle.
get_filename_component(module_name "${MODULE}" NAME)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf "${OUTPUT}.partial" --format=zip --
    manifest.json icon.png ${VIDRUNE_MCPB_PROGRAM} server/${module_name}
  WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
message(STATUS "MCP Bundle: ${OUTPUT} (${tool_count} tools)")
