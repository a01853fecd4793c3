# What `cmake --install` puts where, and the packages CPack makes of it:
# natively a Debian package and an RPM of the tool (program, manual page, bash
# completion, docs/cli.md, which the manual page points to for the JSON keys
# and the backup format, the copyright file and the changelog); in a Windows
# build a zip of its executables, in a folder per processor architecture, with
# a README for Windows users, the copyright file and SHA256SUMS.
#
# The texts the packages carry beside the programs are in packaging/. Shipped
# programs are stripped (CPACK_STRIP_FILES): they are built as Release and
# carry no debug information a user would need.

set(QX_PACKAGE_MAINTAINER "qxbridge developers <qxbridge@example.org>" CACHE STRING
    "the name and mail address the packages give as their maintainer")
set(QX_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

if(NOT WIN32)
  include(GNUInstallDirs)
  install(TARGETS qxbridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Manual pages and changelogs are installed compressed, as Debian's policy
  # asks, without a time stamp in the gzip header (-n), so a rebuild gives the
  # same bytes. Section 8: the commands to the machine's own bridges need root.
  function(qx_gzipped source output_name)
    set(output ${CMAKE_BINARY_DIR}/${output_name})
    add_custom_command(OUTPUT ${output}
      COMMAND gzip -9 -n -c ${source} > ${output}
      DEPENDS ${source} VERBATIM)
    set(QX_GZIPPED ${QX_GZIPPED} ${output} PARENT_SCOPE)
  endfunction()
  qx_gzipped(${PROJECT_SOURCE_DIR}/docs/qxbridge.8 qxbridge.8.gz)
  qx_gzipped(${QX_PACKAGING}/changelog changelog.gz)
  add_custom_target(qxbridge_package_files ALL DEPENDS ${QX_GZIPPED})
  install(FILES ${CMAKE_BINARY_DIR}/qxbridge.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/cli.md ${QX_PACKAGING}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cli/qxbridge-completion.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qxbridge)

  set(CPACK_GENERATOR DEB RPM)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_DESCRIPTION_FILE ${QX_PACKAGING}/description.txt)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # qxbridge_<version>_<architecture>.deb
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION admin)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QX_PACKAGE_MAINTAINER})

  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)     # qxbridge-<version>-<release>.<architecture>.rpm
  set(CPACK_RPM_PACKAGE_LICENSE "All rights reserved")
  set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
  set(CPACK_RPM_PACKAGE_VENDOR ${QX_PACKAGE_MAINTAINER})
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  # The package owns its files and its own documentation folder, not the
  # folders of the system's manual pages and completions.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
      /usr/${CMAKE_INSTALL_MANDIR} /usr/${CMAKE_INSTALL_MANDIR}/man8
      /usr/${CMAKE_INSTALL_DATADIR}/bash-completion /usr/${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  set(CPACK_PACKAGE_RELOCATABLE OFF)
  # No /usr/lib/.build-id links: the program is the package's only file that
  # has a build ID, and no debuginfo package is made to pair with them.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
else()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QX_PACKAGE_FOLDER x64)
  else()
    set(QX_PACKAGE_FOLDER x86)
  endif()
  install(TARGETS qxpatch qxbridge RUNTIME DESTINATION ${QX_PACKAGE_FOLDER})
  # Notepad and every other Windows editor read CRLF lines.
  configure_file(${QX_PACKAGING}/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  configure_file(${QX_PACKAGING}/copyright ${CMAKE_BINARY_DIR}/COPYRIGHT.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/COPYRIGHT.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
  # The zip carries both architectures: the other one's build tree is named
  # here and installed into the same package.
  set(QX_OTHER_WINDOWS_BUILD "" CACHE PATH "the other architecture's Windows build tree, whose executables the zip carries too")
  if(QX_OTHER_WINDOWS_BUILD)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/" "${QX_OTHER_WINDOWS_BUILD};${PROJECT_NAME};ALL;/")
  endif()
  # Once everything is in place, before zipping: SHA256SUMS of the files.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_checksums.cmake)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
include(CPack)
