# Installation under the prefix and a Debian package of it (cpack -G DEB).
include(GNUInstallDirs)

# Man pages go compressed, as Debian's do; -n keeps the build reproducible (no time stamp).
set(RAZEREZE_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/razereze.1.gz)
add_custom_command(OUTPUT ${RAZEREZE_MAN_PAGE}
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/razereze.1 ${RAZEREZE_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/razereze.1
  VERBATIM)
add_custom_target(razereze_man_page ALL DEPENDS ${RAZEREZE_MAN_PAGE})

install(TARGETS razereze RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${RAZEREZE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME razereze)
set(CPACK_PACKAGE_VENDOR "RAZEREZE developers")
set(CPACK_PACKAGE_CONTACT "RAZEREZE developers <razereze@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set the password and the hot key stored in ZOD's program file")
set(CPACK_PACKAGE_INSTALL_DIRECTORY razereze)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "RAZEREZE developers <razereze@localhost>")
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
# The shared libraries the binary links (libc6, libtinfo6; the C++ runtime is linked in),
# found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
