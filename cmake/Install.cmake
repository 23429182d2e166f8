# What `cmake --install` puts where, and the Debian package made from it
# (`cpack -G DEB` in the build folder). Only the program and its own files
# are installed: the libraries of src/ are static, and tests, benchmarks and
# tools stay in the build tree.
include(GNUInstallDirs)

set(QELM_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/qelmarch)
# zsh looks in site-functions under its own prefix; Debian's zsh also in
# vendor-completions, where packages put theirs.
set(QELM_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
    CACHE STRING "Where the zsh completion is installed, below the prefix")
# User units live in lib/systemd/user below the prefix (/usr/lib/systemd/user
# for the package), not in the multiarch library folder.
set(QELM_SYSTEMD_USER_DIR lib/systemd/user CACHE STRING "Where the systemd user units are installed, below the prefix")

# The man page is installed compressed, as man pages are; the 48 px icon is
# drawn from the scalable one, so the two never differ.
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(RSVG_CONVERT_PROGRAM rsvg-convert REQUIRED)
set(QELM_MAN_PAGE ${PROJECT_BINARY_DIR}/doc/qelmarch.1.gz)
set(QELM_ICON_PNG ${PROJECT_BINARY_DIR}/icons/48x48/qelmarch.png)
add_custom_command(OUTPUT ${QELM_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/doc/qelmarch.1 > ${QELM_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/qelmarch.1
  COMMENT "Compressing the man page" VERBATIM)
add_custom_command(OUTPUT ${QELM_ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/48x48
  COMMAND ${RSVG_CONVERT_PROGRAM} -w 48 -h 48 -o ${QELM_ICON_PNG} ${PROJECT_SOURCE_DIR}/contrib/desktop/qelmarch.svg
  DEPENDS ${PROJECT_SOURCE_DIR}/contrib/desktop/qelmarch.svg
  COMMENT "Drawing the 48 px icon" VERBATIM)
add_custom_target(qelm_install_files ALL DEPENDS ${QELM_MAN_PAGE} ${QELM_ICON_PNG})
# Built with the program, so that an install after building the program
# alone finds them.
add_dependencies(qelmarch qelm_install_files)

install(TARGETS qelmarch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program finds these below its prefix (ProgramDataFolder).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/languages/ DESTINATION ${QELM_SHARE_DIR}/languages FILES_MATCHING PATTERN "*.lng")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ui/help/ DESTINATION ${QELM_SHARE_DIR}/help)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/desktop/qelmarch.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QELM_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/desktop/qelmarch.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QELM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/completion/qelmarch.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qelmarch)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/completion/_qelmarch DESTINATION ${QELM_ZSH_COMPLETION_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/contrib/systemd/qelmarch-archive.service
  ${PROJECT_SOURCE_DIR}/contrib/systemd/qelmarch-archive.timer DESTINATION ${QELM_SYSTEMD_USER_DIR})
# The template of ~/.config/qelmarch/archive.conf (not under doc/, which
# slim systems leave out).
install(FILES ${PROJECT_SOURCE_DIR}/contrib/systemd/archive.conf DESTINATION ${QELM_SHARE_DIR}/systemd)

# --- the Debian package
set(CPACK_PACKAGE_NAME qelmarch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "qelmarch developers <qelmarch@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "archive old items and remove duplicates in a QELM database")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A maintenance tool for the Firebird database of the QELM personal-information manager. It archives old tasks, "
  "to-dos, notes, contacts and mail into a second database, moves them to the trash or deletes them, and finds and "
  "removes duplicates, reading and writing the database as the manager does. One program: a window without "
  "arguments, commands for scripts and scheduled runs with them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links are found by dpkg-shlibdeps; the engine's
# plugins and character sets are loaded at run time, which it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, tzdata")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
# Real mail for the sample command's messages.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libpython3.11-testsuite, golang-github-jhillyerd-enmime-dev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
