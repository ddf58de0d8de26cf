# Installation and the Debian package (`make package`): the two programs in
# /usr/bin, the demonstration files under /usr/share/vetra, the desktop entry,
# the icon, the AppStream metainfo, the manual pages made from --help, and the
# licence. Runtime dependencies come from dpkg-shlibdeps.

include(GNUInstallDirs)

set(VETRA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-files)
set(VETRA_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/data/desktop)
set(VETRA_MAINTAINER "The Vetra team <vetra@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
# SOURCE_DATE_EPOCH, when set, makes the dates reproducible.
string(TIMESTAMP VETRA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VETRA_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

install(TARGETS vetra vetra-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/Parameters.dat data/demo.csv data/README-calibration.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vetra)
install(FILES ${VETRA_DESKTOP_DIR}/vetra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VETRA_DESKTOP_DIR}/vetra.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The metainfo and the Debian copyright and changelog, from their templates.
configure_file(${VETRA_DESKTOP_DIR}/io.github.vetra.Vetra.metainfo.xml.in
               ${VETRA_PACKAGE_DIR}/io.github.vetra.Vetra.metainfo.xml @ONLY)
install(FILES ${VETRA_PACKAGE_DIR}/io.github.vetra.Vetra.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The licence paragraphs of LICENSE, indented as the copyright format wants them.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " VETRA_LICENSE_PARAGRAPHS " ${licence}")
configure_file(${VETRA_DESKTOP_DIR}/copyright.in ${VETRA_PACKAGE_DIR}/copyright @ONLY)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VETRA_MAINTAINER}")
configure_file(${VETRA_DESKTOP_DIR}/changelog.in ${VETRA_PACKAGE_DIR}/changelog @ONLY)
install(FILES ${VETRA_PACKAGE_DIR}/copyright ${VETRA_PACKAGE_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vetra) # named after the package

# Built files: compressed changelog and manual pages, PNG icons from the SVG.
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(RSVG_CONVERT rsvg-convert)
set(built ${VETRA_PACKAGE_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VETRA_PACKAGE_DIR}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${VETRA_PACKAGE_DIR}/changelog
  DEPENDS ${VETRA_PACKAGE_DIR}/changelog VERBATIM)

set(vetra_summary "estimate age at death from the skeleton by transition analysis")
set(vetra-cli_summary "import, analyse and export skeleton records; fit and validate parameter files")
foreach(program vetra vetra-cli)
  set(page ${VETRA_PACKAGE_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${${program}_summary}" -DOUT=${page}
            -P ${CMAKE_SOURCE_DIR}/cmake/MakeManPage.cmake
    COMMAND ${GZIP_PROGRAM} -9nf ${page}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/MakeManPage.cmake VERBATIM)
  list(APPEND built ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

if(RSVG_CONVERT)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${VETRA_PACKAGE_DIR}/icons/${size}x${size}/vetra.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VETRA_PACKAGE_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VETRA_DESKTOP_DIR}/vetra.svg
      DEPENDS ${VETRA_DESKTOP_DIR}/vetra.svg VERBATIM)
    list(APPEND built ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert not found: the package gets the SVG icon only "
                  "(scripts/install-deps installs librsvg2-bin)")
endif()
add_custom_target(vetra_package_files ALL DEPENDS ${built})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vetra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no linked library names them: the SQLite driver of
# the database and the platform plugins of the window. Liberation Sans stands in
# for the window's Arial.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-symbola")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "age at death from the skeleton by transition analysis")
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Vetra is for physical and forensic anthropologists. It keeps one record
per skeleton, takes the scored stages of the pubic symphysis, the
auricular surface and the cranial sutures, and computes likelihood curves
over ages 15 to 110, the maximum-likelihood age with its 95 % limits,
chi-square tests of whether the traits agree, and an estimate corrected
by a mortality model. It draws the curves, stores the results in the
record and writes an analysis report.
.
The command-line tool vetra-cli imports, analyses and exports records in
batch, and fits and validates parameter files on a known-age reference
sample. The shipped parameter file is a demonstration only.")
include(CPack)
