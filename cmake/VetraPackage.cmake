# Installation and the Debian package (`make package`): the two programs in
# /usr/bin, the demonstration files under /usr/share/vetra, the site's parameter
# file in /etc/vetra, the desktop entry, the icon, the AppStream metainfo, the
# manual pages made from --help, bash completion, and the documents. Runtime
# dependencies come from dpkg-shlibdeps. The programs' debug symbols make a second
# package, vetra-dbgsym.

include(GNUInstallDirs)
# Everything installed is the vetra package's but the debug symbols.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME vetra)

set(VETRA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-files)
set(VETRA_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/data/desktop)
set(VETRA_MAINTAINER "The Vetra team <vetra@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
# The Debian revision of this packaging of the upstream version.
set(VETRA_DEBIAN_REVISION 1)
set(VETRA_DEBIAN_VERSION ${PROJECT_VERSION}-${VETRA_DEBIAN_REVISION})

# The releases of CHANGES.md, newest first, make the Debian changelog, the AppStream
# releases and the manual pages' date: the build day never shows.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/CHANGES.md)
file(READ ${CMAKE_SOURCE_DIR}/CHANGES.md changes)
string(REPLACE ";" "@VETRA_SEMICOLON@" changes "${changes}")
string(REPLACE "\n" ";" changeLines "${changes}")
set(releases "")
set(release "")
foreach(line IN LISTS changeLines)
  if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    set(release ${CMAKE_MATCH_1})
    list(APPEND releases ${release})
    set(releaseDate_${release} ${CMAKE_MATCH_2})
    set(releaseItems_${release} "")
  elseif(line MATCHES "^##")
    message(FATAL_ERROR "CHANGES.md: a version's heading is '## VERSION (YYYY-MM-DD)', not '${line}'")
  elseif(release AND line MATCHES "^- (.+)")
    string(APPEND releaseItems_${release} "  * ${CMAKE_MATCH_1}\n")
  elseif(release AND line MATCHES "^  +(.+)")
    string(APPEND releaseItems_${release} "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
list(GET releases 0 newest)
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGES.md: the newest entry is ${newest}, the version ${PROJECT_VERSION}")
endif()
set(VETRA_RELEASE_DATE ${releaseDate_${newest}})
set(VETRA_DEBIAN_CHANGELOG "")
set(VETRA_APPSTREAM_RELEASES "")
foreach(release IN LISTS releases)
  set(date ${releaseDate_${release}})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC
                          date -u -d ${date} "+%a, %d %b %Y %H:%M:%S +0000"
                  OUTPUT_VARIABLE rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND VETRA_DEBIAN_CHANGELOG
         "vetra (${release}-${VETRA_DEBIAN_REVISION}) unstable; urgency=medium\n\n"
         "${releaseItems_${release}}\n -- ${VETRA_MAINTAINER}  ${rfc2822}\n\n")
  string(APPEND VETRA_APPSTREAM_RELEASES "    <release version=\"${release}\" date=\"${date}\"/>\n")
endforeach()
string(REPLACE "@VETRA_SEMICOLON@" ";" VETRA_DEBIAN_CHANGELOG "${VETRA_DEBIAN_CHANGELOG}")
string(STRIP "${VETRA_DEBIAN_CHANGELOG}" VETRA_DEBIAN_CHANGELOG)
string(STRIP "${VETRA_APPSTREAM_RELEASES}" VETRA_APPSTREAM_RELEASES)

install(FILES data/Parameters.dat data/GeneratingParameters.dat data/demo.csv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vetra)
# The site's parameter file, read before the shipped one: a lab puts its own there for
# every user, and as a conffile dpkg keeps that edit on an update.
set(VETRA_SITE_FOLDER /etc/vetra)
install(FILES data/Parameters.dat DESTINATION ${VETRA_SITE_FOLDER})
file(WRITE ${VETRA_PACKAGE_DIR}/conffiles "${VETRA_SITE_FOLDER}/Parameters.dat\n")
install(FILES data/lintian/vetra DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
# Where bash-completion loads it from on the first completion of vetra-cli.
install(FILES data/completion/vetra-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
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
configure_file(${VETRA_DESKTOP_DIR}/changelog.in ${VETRA_PACKAGE_DIR}/changelog.Debian @ONLY)
# The documents, under the names Debian gives them: CHANGES.md is the upstream changelog.
set(VETRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vetra) # named after the package
configure_file(${CMAKE_SOURCE_DIR}/CHANGES.md ${VETRA_PACKAGE_DIR}/changelog COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/README.md ${VETRA_PACKAGE_DIR}/README.md COPYONLY)
install(FILES ${VETRA_PACKAGE_DIR}/copyright data/README-calibration.md DESTINATION ${VETRA_DOC_DIR})

# Built files: compressed documents and manual pages, PNG icons from the SVG.
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(RSVG_CONVERT rsvg-convert)
set(built "")

# The programs stripped as dh_strip strips them, and their symbols in the layout of
# Debian's debug packages, /usr/lib/debug/.build-id/NN/REST.debug.
foreach(program vetra vetra-cli)
  set(stripped ${VETRA_PACKAGE_DIR}/bin/${program})
  set(symbols ${VETRA_PACKAGE_DIR}/debug/${program})
  add_custom_command(OUTPUT ${stripped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VETRA_PACKAGE_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DOUT=${stripped}
            -DDEBUG_ROOT=${symbols} -DOBJCOPY=${CMAKE_OBJCOPY} -DSTRIP=${CMAKE_STRIP}
            -DREADELF=${CMAKE_READELF} -P ${CMAKE_SOURCE_DIR}/cmake/SplitDebug.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/SplitDebug.cmake VERBATIM)
  list(APPEND built ${stripped})
  install(PROGRAMS ${stripped} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${symbols}/ DESTINATION lib/debug COMPONENT dbgsym)
endforeach()
# A debug package's documents are those of its program's package.
file(MAKE_DIRECTORY ${VETRA_PACKAGE_DIR}/dbgsym-doc)
file(CREATE_LINK vetra ${VETRA_PACKAGE_DIR}/dbgsym-doc/vetra-dbgsym SYMBOLIC)
install(DIRECTORY ${VETRA_PACKAGE_DIR}/dbgsym-doc/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc
        COMPONENT dbgsym)
foreach(document changelog.Debian changelog README.md)
  set(compressed ${VETRA_PACKAGE_DIR}/${document}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${GZIP_PROGRAM} -9nkf ${VETRA_PACKAGE_DIR}/${document}
    DEPENDS ${VETRA_PACKAGE_DIR}/${document} VERBATIM)
  list(APPEND built ${compressed})
  install(FILES ${compressed} DESTINATION ${VETRA_DOC_DIR})
endforeach()

set(vetra_summary "estimate age at death from the skeleton by transition analysis")
set(vetra-cli_summary "import, analyse and export skeleton records; fit and validate parameter files")
foreach(program vetra vetra-cli)
  set(page ${VETRA_PACKAGE_DIR}/${program}.1)
  set(sections ${CMAKE_SOURCE_DIR}/data/man/${program}.1.sections)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${${program}_summary}" -DDATE=${VETRA_RELEASE_DATE}
            -DSECTIONS=${sections} -DOUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/MakeManPage.cmake
    COMMAND ${GZIP_PROGRAM} -9nf ${page}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/MakeManPage.cmake ${sections} VERBATIM)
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
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VETRA_DEBIAN_REVISION})
# The files' times in the package are the last commit's, so that two builds of one
# tree give the same package (a SOURCE_DATE_EPOCH set by the caller wins).
configure_file(${CMAKE_SOURCE_DIR}/cmake/VetraCPackProject.cmake.in
               ${VETRA_PACKAGE_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${VETRA_PACKAGE_DIR}/CPackProject.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# Stripped above, each program's symbols kept for vetra-dbgsym.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vetra dbgsym)
set(CPACK_DEBIAN_VETRA_PACKAGE_NAME vetra)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME vetra-dbgsym)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_VETRA_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_VETRA_PACKAGE_CONTROL_EXTRA ${VETRA_PACKAGE_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded by Qt at run time, so no linked library names it: the SQLite driver of the
# database (the window's xcb platform plugin comes with libqt6gui6, which the
# programs link). The server store's driver is for labs that share a server.
# Liberation Sans stands in for the window's Arial.
set(CPACK_DEBIAN_VETRA_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_VETRA_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-symbola")
set(CPACK_DEBIAN_VETRA_PACKAGE_SUGGESTS "libqt6sql6-psql")
# The synopsis, then the extended description.
set(CPACK_DEBIAN_VETRA_DESCRIPTION
"age at death from the skeleton by transition analysis
Vetra is for physical and forensic anthropologists. It keeps one record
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
set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "vetra (= ${VETRA_DEBIAN_VERSION})")
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBGSYM_DESCRIPTION "debug symbols for vetra
The debug symbols of vetra and vetra-cli, found by gdb through the
programs' build IDs.")
include(CPack)
