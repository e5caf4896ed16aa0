# The Debian package: cpack -G DEB in the build folder (scripts/package.sh
# builds and runs it) makes tessalin_<version>_amd64.deb of everything the
# install rules put in place, under /usr. Its run-time libraries come from
# dpkg-shlibdeps (dpkg-dev), so the package asks for exactly the libraries the
# programs link and nothing of the build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessalin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Monte Carlo dose inside a soft-tissue phantom during an X-ray CT scan")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessalin computes, by Monte Carlo photon transport, the primary and the\n"
    "scattered dose inside a racetrack-shaped soft-tissue phantom during a\n"
    "cone-beam CT scan, relative to the air kerma at the rotation centre, and\n"
    "shows it as colour maps, a profile and read-outs. The package holds the\n"
    "engine TSL2-calc (threads and MPI), the front end Tessalin with its desktop\n"
    "menu entry, the self-check tessalin-check, the spectrum generator\n"
    "tessalin-spectrum, the physics data, an example job and example spectra.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessalin developers <tessalin@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the linked libraries: Qt's platform plugins, which Qt loads at run
# time (no window without them) and shlibdeps cannot see. dpkg-shlibdeps's
# list is appended to this one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The engine's terminal, and the Japanese typefaces of the windows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xterm | x-terminal-emulator, fonts-ipafont-gothic, fonts-ipafont-mincho, fonts-motoya-l-maruberi")
# mpirun for runs over several processes or nodes.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openmpi-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
