# omniORB through pkg-config, and a helper that compiles IDL files with omniidl
# (stubs, skeletons and the dynamic type information).
find_package(PkgConfig REQUIRED)
pkg_check_modules(OMNIORB REQUIRED IMPORTED_TARGET omniORB4 omniDynamic4 omnithread4)
find_program(OMNIIDL_EXECUTABLE omniidl REQUIRED)

# corvena_idl(<target> [SHARED] [INSTALL] OUTPUT_DIR <dir> [INCLUDE_DIRS <dir>...] IDL <file>...)
# Builds a static, position-independent library <target> from the generated
# code (a shared one with SHARED); its consumers see the generated headers at <dir>.
# INSTALL installs the library (export set CorvenaTargets), the generated
# headers into include/corvena/ and the IDL files into share/corvena/idl/.
function(corvena_idl target)
  cmake_parse_arguments(ARG "SHARED;INSTALL" "OUTPUT_DIR" "INCLUDE_DIRS;IDL;FLAGS" ${ARGN})
  file(MAKE_DIRECTORY ${ARG_OUTPUT_DIR})
  set(include_flags)
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND include_flags -I${dir})
  endforeach()
  set(sources)
  set(headers)
  foreach(idl ${ARG_IDL})
    get_filename_component(abs ${idl} ABSOLUTE)
    get_filename_component(name ${idl} NAME_WE)
    set(out_hh ${ARG_OUTPUT_DIR}/${name}.hh)
    set(out_sk ${ARG_OUTPUT_DIR}/${name}SK.cc)
    set(out_dyn ${ARG_OUTPUT_DIR}/${name}DynSK.cc)
    add_custom_command(
      OUTPUT ${out_hh} ${out_sk} ${out_dyn}
      COMMAND ${OMNIIDL_EXECUTABLE} -bcxx -Wba -Wbuse_quotes ${ARG_FLAGS} ${include_flags} -C ${ARG_OUTPUT_DIR} ${abs}
      DEPENDS ${abs} ${ARG_IDL}
      COMMENT "omniidl ${name}.idl"
      VERBATIM)
    list(APPEND sources ${out_sk} ${out_dyn})
    list(APPEND headers ${out_hh})
  endforeach()
  if(ARG_SHARED)
    add_library(${target} SHARED ${sources} ${headers})
  else()
    add_library(${target} STATIC ${sources} ${headers})
  endif()
  # Installed, the generated headers include each other from their own folder.
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${ARG_OUTPUT_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC PkgConfig::OMNIORB)
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(ARG_INSTALL)
    install(TARGETS ${target} EXPORT CorvenaTargets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${headers} DESTINATION ${CORVENA_INSTALL_INCLUDEDIR})
    install(FILES ${ARG_IDL} DESTINATION ${CORVENA_INSTALL_DATADIR}/idl)
  endif()
endfunction()
