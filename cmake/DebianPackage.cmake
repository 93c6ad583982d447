# The Debian package of the installed tree: `cpack -G DEB` in the build
# folder writes corvena_<version>_<arch>.deb, installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvena)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Corvena)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulated industrial arms for testing robot software over RT-middleware")
# The long description: lines under 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "Simulators of four industrial arms (six-axis, SCARA, two-axis and single-axis\n"
  "linear), with or without a display; their RT components, which offer the\n"
  "manipulator service interfaces on CORBA (omniORB); the manager daemon rtcd;\n"
  "the tools manipctl and rtctl; and what a client program or a component needs\n"
  "to build against them (CMake package Corvena, pkg-config corvena).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)  # -DCPACK_DEBIAN_PACKAGE_MAINTAINER="Name <mail>" for a release
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvena developers <corvena@localhost>")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs and modules link, from dpkg-shlibdeps; the
# headers the installed headers include and the tool the CMake package finds
# omniORB with; what the simulators load at run time (GL, fonts) and the
# naming service to run them with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libomniorb4-dev, pkg-config")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "omniorb-nameserver, fonts-ipafont-gothic, libgl1, libegl1, libgl1-mesa-dri")

set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-")
include(CPack)
