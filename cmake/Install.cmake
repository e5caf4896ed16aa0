# What an installation holds (GNUInstallDirs places, relative to the prefix):
#   bin/                          TSL2-calc, Tessalin, tessalin-check, tessalin-spectrum
#   share/tessalin/               the physics data files, the phantom materials'
#                                 files and the example job; spectra/ the
#                                 example spectra
#   share/applications/           the desktop entry
#   share/icons/hicolor/          the icon, SVG and PNG sizes
#   share/man/man1/               one manual page per program, from its --help
#   share/doc/tessalin/           the README, the physics data note, the
#                                 copyright file and the changelog
# Only files of the source tree and programs built from it: nothing installed
# refers to the build folder.
set(TESSALIN_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/tessalin)
set(TESSALIN_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessalin)

set(TESSALIN_PROGRAMS TSL2-calc)
foreach(program IN ITEMS Tessalin tessalin-check tessalin-spectrum)
  if(TARGET ${program})
    list(APPEND TESSALIN_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${TESSALIN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The materials' files are named in formats/job/material_catalog.h.
install(FILES data/ICRUSoft.dat data/AirMUtr.dat data/Mus.dat example/joken.dat
              data/material_water.dat data/material_pmma.dat data/material_air.dat
              data/material_cortical_bone.dat data/material_lung.dat data/material_adipose.dat
              data/ct_calibration.txt
        DESTINATION ${TESSALIN_DATA_DESTINATION})
file(GLOB TESSALIN_EXAMPLE_SPECTRA CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/example/spectra/*.csv)
install(FILES ${TESSALIN_EXAMPLE_SPECTRA} example/spectra/README.md
        DESTINATION ${TESSALIN_DATA_DESTINATION}/spectra)

if(TARGET Tessalin)
  install(FILES desktop/tessalin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES desktop/icons/tessalin.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES desktop/icons/${size}x${size}/tessalin.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

install(FILES README.md DESTINATION ${TESSALIN_DOC_DESTINATION})
install(FILES data/README.md DESTINATION ${TESSALIN_DOC_DESTINATION} RENAME physics-data.md)

# Whose terms go with which part, and the changes of each version, where a
# Debian system looks for them (the changelog gzipped, without a time stamp,
# so that the package is the same on every build).
install(FILES desktop/doc/copyright DESTINATION ${TESSALIN_DOC_DESTINATION})
file(STRINGS desktop/doc/changelog TESSALIN_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TESSALIN_CHANGELOG_TOP MATCHES "^tessalin \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "desktop/doc/changelog does not begin with version ${PROJECT_VERSION}: "
                      "add an entry for it")
endif()
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(TESSALIN_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${TESSALIN_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND ${GZIP_EXECUTABLE} -9n -c ${PROJECT_SOURCE_DIR}/desktop/doc/changelog > ${TESSALIN_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/desktop/doc/changelog
  COMMENT "Gzipped changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${TESSALIN_CHANGELOG_GZ})
install(FILES ${TESSALIN_CHANGELOG_GZ} DESTINATION ${TESSALIN_DOC_DESTINATION})

# Manual pages from each program's --help and --version (help2man), gzipped
# as Debian keeps them. Without help2man the build goes on without them.
option(TESSALIN_MAN_PAGES "Make the manual pages with help2man" ON)
if(TESSALIN_MAN_PAGES)
  find_program(HELP2MAN_EXECUTABLE help2man)
  find_program(GZIP_EXECUTABLE gzip)
  if(HELP2MAN_EXECUTABLE AND GZIP_EXECUTABLE)
    set(TESSALIN_MAN_SUMMARY_TSL2-calc "Monte Carlo engine of the CT dose calculation")
    set(TESSALIN_MAN_SUMMARY_Tessalin "front end of the CT dose calculation: setup and viewer")
    set(TESSALIN_MAN_SUMMARY_tessalin-check "primary-dose self-check of a TSL2-calc result")
    set(TESSALIN_MAN_SUMMARY_tessalin-spectrum "X-ray spectrum files for the Tessalin setup")
    set(pages)
    foreach(program IN LISTS TESSALIN_PROGRAMS)
      set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
      add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr --section=1
                "--name=${TESSALIN_MAN_SUMMARY_${program}}" --output=${page}
                $<TARGET_FILE:${program}>
        COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
        DEPENDS ${program}
        COMMENT "Manual page of ${program}"
        VERBATIM)
      list(APPEND pages ${page}.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man or gzip not found: no manual pages (scripts/setup.sh installs help2man)")
  endif()
endif()
