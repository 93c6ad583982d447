# The installed tree as a dependency of other projects:
#   find_package(Corvena CONFIG REQUIRED)  ->  Corvena::client, Corvena::rtc
#   pkg-config corvena / corvena-rtc
# and the Debian package of the whole tree (DebianPackage.cmake).
include(CMakePackageConfigHelpers)

# Built against an installed OpenRTM-aist, the programs install, but the
# package of the bundled layer does not exist.
if(TARGET corvena_client AND TARGET corvena_rtm AND NOT CORVENA_WITH_OPENRTM)
  install(EXPORT CorvenaTargets NAMESPACE Corvena:: DESTINATION ${CORVENA_INSTALL_CMAKEDIR})
  set(_package_dir ${CMAKE_CURRENT_BINARY_DIR}/package)
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvenaConfig.cmake.in ${_package_dir}/CorvenaConfig.cmake
    INSTALL_DESTINATION ${CORVENA_INSTALL_CMAKEDIR}
    PATH_VARS CORVENA_INSTALL_DATADIR)
  write_basic_package_version_file(${_package_dir}/CorvenaConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${_package_dir}/CorvenaConfig.cmake ${_package_dir}/CorvenaConfigVersion.cmake
    DESTINATION ${CORVENA_INSTALL_CMAKEDIR})

  # The pkg-config files name the prefix the tree is installed to, which is
  # known only then (cmake --install --prefix, or cpack's /usr).
  foreach(pc corvena corvena-rtc)
    install(CODE "
      set(CORVENA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
      set(CORVENA_PC_RPATH \"-Wl,-rpath,\\\${libdir}\")
      if(CORVENA_PC_PREFIX MATCHES \"^/usr(/local)?$\")
        set(CORVENA_PC_RPATH \"\")  # a folder the loader searches anyway
      endif()
      set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
      set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
      set(CORVENA_INSTALL_DATADIR \"${CORVENA_INSTALL_DATADIR}\")
      set(PROJECT_VERSION \"${PROJECT_VERSION}\")
      configure_file(\"${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in\" \"${_package_dir}/${pc}.pc\" @ONLY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
        TYPE FILE FILES \"${_package_dir}/${pc}.pc\")")
  endforeach()
endif()

# Two standalone projects that build against the installed package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CORVENA_INSTALL_DATADIR}/examples)

include(${CMAKE_CURRENT_LIST_DIR}/DebianPackage.cmake)
