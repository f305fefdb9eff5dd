# The code a start-up and one request run, packed at the front of the program's text.
# Spread over the whole text as the linker otherwise places it, each function the run reaches
# costs a page fault of its own (about 30 per request, most of what a request cost beyond curl's);
# packed, a handful. The list (cmake/hot_functions.txt) is written by bench/hot_functions.sh;
# names the compiler did not emit are skipped, and code not listed stays where it was.
# Needs each function in a section of its own (-ffunction-sections, set where this is included)
# and a linker that places named sections from an added script (GNU ld and lld; not gold).
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/hot_functions.txt VIDRUNE_HOT_FUNCTIONS)
set(VIDRUNE_HOT_SCRIPT ${CMAKE_BINARY_DIR}/hot_text.ld)
# First the program's entry and start-up code (crt files, static constructors, main), then the list.
set(script "SECTIONS\n{\n  .text.hot :\n  {\n    *crt1.o(.text)\n    *crtbegin*.o(.text)\n    *(.text.startup .text.startup.*)\n")
foreach(f IN LISTS VIDRUNE_HOT_FUNCTIONS)
  string(APPEND script "    *(.text.${f})\n")
endforeach()
string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
file(CONFIGURE OUTPUT ${VIDRUNE_HOT_SCRIPT} CONTENT "${script}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/hot_functions.txt)

include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-T,${VIDRUNE_HOT_SCRIPT}" VIDRUNE_HAVE_HOT_TEXT)
if(VIDRUNE_HAVE_HOT_TEXT)
  target_link_options(vidrune PRIVATE "-Wl,-T,${VIDRUNE_HOT_SCRIPT}")
  set_property(TARGET vidrune APPEND PROPERTY LINK_DEPENDS ${VIDRUNE_HOT_SCRIPT})
endif()
