# Installation under the prefix and a Debian package of it (cpack -G DEB).
include(GNUInstallDirs)

# Who answers for the package: its Maintainer field and the signature of the changelog.
set(RAZEREZE_MAINTAINER "RAZEREZE developers <developers@razereze.org>")

# The man page, the changelog and the README go compressed, as Debian's do; -n keeps the
# build reproducible (no name or time stamp in the file).
function(razereze_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(RAZEREZE_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/razereze.1.gz)
set(RAZEREZE_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
set(RAZEREZE_README ${CMAKE_CURRENT_BINARY_DIR}/README.md.gz)
razereze_gzip(${PROJECT_SOURCE_DIR}/docs/razereze.1 ${RAZEREZE_MAN_PAGE})
razereze_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${RAZEREZE_CHANGELOG})
razereze_gzip(${PROJECT_SOURCE_DIR}/README.md ${RAZEREZE_README})
add_custom_target(razereze_documents ALL
  DEPENDS ${RAZEREZE_MAN_PAGE} ${RAZEREZE_CHANGELOG} ${RAZEREZE_README})

# The licence as a copyright file in Debian's machine-readable format: its copyright line
# and its text, each line of the text indented and an empty one written " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE RAZEREZE_LICENCE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" RAZEREZE_HOLDERS "${RAZEREZE_LICENCE}")
set(RAZEREZE_HOLDERS ${CMAKE_MATCH_1})
string(FIND "${RAZEREZE_LICENCE}" "Permission is hereby granted" RAZEREZE_TEXT_START)
if(NOT RAZEREZE_HOLDERS OR RAZEREZE_TEXT_START EQUAL -1)
  message(FATAL_ERROR "LICENSE is not the Expat (MIT) licence with a copyright line")
endif()
string(SUBSTRING "${RAZEREZE_LICENCE}" ${RAZEREZE_TEXT_START} -1 RAZEREZE_LICENCE_TEXT)
string(STRIP "${RAZEREZE_LICENCE_TEXT}" RAZEREZE_LICENCE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" RAZEREZE_LICENCE_TEXT "${RAZEREZE_LICENCE_TEXT}")
string(REGEX REPLACE "\n" "\n " RAZEREZE_LICENCE_TEXT " ${RAZEREZE_LICENCE_TEXT}")
set(RAZEREZE_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${RAZEREZE_COPYRIGHT} @ONLY)

install(TARGETS razereze RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${RAZEREZE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${RAZEREZE_COPYRIGHT} ${RAZEREZE_CHANGELOG} ${RAZEREZE_README}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where bash-completion looks for a command's completion when it is first needed.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/razereze.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME razereze)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME razereze)
set(CPACK_PACKAGE_VENDOR "RAZEREZE developers")
set(CPACK_PACKAGE_CONTACT ${RAZEREZE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set the password and the hot key stored in ZOD's program file")
set(CPACK_PACKAGE_INSTALL_DIRECTORY razereze)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RAZEREZE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
RAZEREZE edits the 25-byte settings record of ZOD.COM, the hot key and a\n\
password of up to eight keys, in a full-screen terminal dialogue or from\n\
scripts with --show and --set. It works on a copy and keeps the previous\n\
file as ZOD.BAK. With mtools it also edits ZOD.COM inside FAT disk images\n\
(floppies and partitioned hard disks) without mounting them.")
# --image edits disk images through mtools, started when needed; everything else runs
# without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS mtools)
# The shared libraries the binary links, found by dpkg-shlibdeps: libc6 alone (the C++
# runtime is linked in, and terminal descriptions are read without curses).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
