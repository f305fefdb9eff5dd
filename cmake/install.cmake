# Install layout: the program in bin, completions where each shell looks by default under the
# prefix, manual pages in share/man/man1. `cpack -G DEB` packs the same tree.
install(TARGETS vidrune vidrune-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The fast printer's module byte for byte as built, never stripped on the way: the program loads
# only the file it recorded.
install(PROGRAMS $<TARGET_FILE:vidrune-fastprint> DESTINATION ${CMAKE_INSTALL_LIBDIR}/vidrune)
install(DIRECTORY ${VIDRUNE_DOCS_DIR}/share/man/man1/
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1")
install(FILES ${VIDRUNE_DOCS_DIR}/share/bash-completion/completions/vidrune
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
# zsh: site-functions under a local prefix; Debian's zsh reads packaged completions only from
# /usr/share/zsh/vendor-completions, so an install into .../usr (the .deb included) goes there.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"/usr/?$\")
    set(_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions\")
  else()
    set(_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions\")
  endif()
  file(INSTALL DESTINATION \"\${_zsh_dir}\" TYPE FILE FILES \"${VIDRUNE_DOCS_DIR}/share/zsh/site-functions/_vidrune\")
")
install(FILES ${VIDRUNE_DOCS_DIR}/share/fish/vendor_completions.d/vidrune.fish
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
install(FILES ${VIDRUNE_DOCS_DIR}/share/vidrune/SKILL.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/vidrune)

# Who answers for the packages (the .deb and the MCP Bundle, cmake/mcpb.cmake).
set(VIDRUNE_CONTACT_NAME "Vidrune developers")
set(VIDRUNE_CONTACT_EMAIL "dev@vidrune.ai")

set(CPACK_PACKAGE_NAME vidrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vidrune")
set(CPACK_PACKAGE_CONTACT "${VIDRUNE_CONTACT_NAME} <${VIDRUNE_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line client of the Vidrune e-commerce video service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Makes short e-commerce videos and images with AI models, quotes their exact credit\ncost, follows the asynchronous tasks, and queries TikTok Shop commerce data. Built\nto be driven by an AI assistant: JSON on standard output, tables for people.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VIDRUNE_DEFAULT_ORIGIN}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vidrune_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened with dlopen on the first request, so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88), ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
