# What `cmake --install` puts where, and the packages CPack makes of it:
# natively a Debian package of the tool (program, manual page, bash
# completion, and docs/cli.md, which the manual page points to for the JSON
# keys and the backup format); in a Windows build a zip of its executables, in a folder per
# processor architecture.

if(NOT WIN32)
  include(GNUInstallDirs)
  install(TARGETS qxbridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Manual pages are installed compressed, as Debian's policy asks. Section 8:
  # the commands to the machine's own bridges need root.
  set(QX_MANUAL ${CMAKE_BINARY_DIR}/qxbridge.8.gz)
  add_custom_command(OUTPUT ${QX_MANUAL}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/qxbridge.8 > ${QX_MANUAL}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/qxbridge.8 VERBATIM)
  add_custom_target(qxbridge_manual ALL DEPENDS ${QX_MANUAL})
  install(FILES ${QX_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/cli.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cli/qxbridge-completion.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qxbridge)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # qxbridge_<version>_<architecture>.deb
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "qxbridge developers <qxbridge@localhost>")
else()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QX_PACKAGE_FOLDER x64)
  else()
    set(QX_PACKAGE_FOLDER x86)
  endif()
  install(TARGETS qxpatch qxbridge RUNTIME DESTINATION ${QX_PACKAGE_FOLDER})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
  # The zip carries both architectures: the other one's build tree is named
  # here and installed into the same package.
  set(QX_OTHER_WINDOWS_BUILD "" CACHE PATH "the other architecture's Windows build tree, whose executables the zip carries too")
  if(QX_OTHER_WINDOWS_BUILD)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/" "${QX_OTHER_WINDOWS_BUILD};${PROJECT_NAME};ALL;/")
  endif()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
