# Where `cmake --install` puts things, and how installed programs find the
# suite's libraries without LD_LIBRARY_PATH:
#   bin/                  programs
#   lib/                  libraries and component modules (<Type>.so), the
#                         CMake package (lib/cmake/Corvena) and pkg-config files
#   include/corvena/      the client headers, generated stubs, the layer's headers
#   share/corvena/        IDL files, meshes, an example rtc.conf, the examples
set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Libraries and component modules (relative to the prefix)")
include(GNUInstallDirs)
set(CORVENA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/corvena)
set(CORVENA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/corvena)
set(CORVENA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvena)

# Run paths relative to the installed file: programs look in ../lib, libraries
# and modules beside themselves, wherever the tree was installed or unpacked.
file(RELATIVE_PATH _corvena_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${_corvena_bin_to_lib};$ORIGIN")
