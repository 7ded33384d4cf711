# Shared settings for every Vantrel library: standard, warnings, visibility,
# export header, install rules and a pkg-config file.
include_guard(GLOBAL)
include(GenerateExportHeader)
include(CMakePackageConfigHelpers)

set(VANTREL_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/vantrel")
set(VANTREL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vantrel")
set_property(GLOBAL PROPERTY VANTREL_LIBRARIES "")

# Compile options common to libraries, tests and benchmarks.
function(vantrel_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(VANTREL_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  # QString from const char* and friends must be explicit about encoding.
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
endfunction()

# Headers that most files of every library include; each library parses them
# once into a precompiled header (C++ files only).
set(VANTREL_PCH_HEADERS
  <algorithm> <cmath> <cstdint> <functional> <limits> <memory> <optional> <stdexcept>
  <utility> <vector> <QByteArray> <QHash> <QList> <QString> <QStringList> <QVariant>)

function(vantrel_precompile_headers target)
  if(NOT VANTREL_PRECOMPILE_HEADERS)
    return()
  endif()
  set(headers)
  foreach(h IN LISTS VANTREL_PCH_HEADERS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# vantrel_add_library(<Name> <folder> [PKG_REQUIRES "qt6-core gdal ..."])
#   Creates the shared library target Vantrel.<Name> with alias Vantrel::<Name>.
#   Sources are added by the subfolders with target_sources().
function(vantrel_add_library name folder)
  cmake_parse_arguments(ARG "" "" "PKG_REQUIRES" ${ARGN})
  set(target Vantrel.${name})
  add_library(${target} SHARED)
  add_library(Vantrel::${name} ALIAS ${target})
  vantrel_target_defaults(${target})
  vantrel_precompile_headers(${target})
  target_link_libraries(${target} PRIVATE Qt6::Core)
  string(TOLOWER "${name}" lower)
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  generate_export_header(${target}
    EXPORT_FILE_NAME "${PROJECT_BINARY_DIR}/include/vantrel.${lower}_export.h")
  target_include_directories(${target} PUBLIC
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
    "$<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>"
    "$<INSTALL_INTERFACE:${VANTREL_INSTALL_INCLUDEDIR}>")
  install(TARGETS ${target} EXPORT VantrelTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}/"
    DESTINATION "${VANTREL_INSTALL_INCLUDEDIR}/${folder}"
    FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
  install(FILES "${PROJECT_BINARY_DIR}/include/vantrel.${lower}_export.h"
    DESTINATION "${VANTREL_INSTALL_INCLUDEDIR}")
  set(PC_NAME "vantrel-${lower}")
  set(PC_LIB "${target}")
  set(PC_DESCRIPTION "Vantrel ${name} library")
  set(PC_REQUIRES "${ARG_PKG_REQUIRES}")
  # Relocatable: the prefix is found from the .pc file's own folder.
  file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/vantrel.pc.in"
    "${PROJECT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set_property(GLOBAL APPEND PROPERTY VANTREL_LIBRARIES ${name})
endfunction()

# Package config, version file and targets file; called once at the end.
function(vantrel_install_package)
  install(EXPORT VantrelTargets NAMESPACE Vantrel::
    DESTINATION "${VANTREL_INSTALL_CMAKEDIR}" FILE VantrelTargets.cmake)
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/VantrelConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/VantrelConfig.cmake"
    INSTALL_DESTINATION "${VANTREL_INSTALL_CMAKEDIR}")
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/VantrelConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/VantrelConfig.cmake"
    "${PROJECT_BINARY_DIR}/VantrelConfigVersion.cmake"
    DESTINATION "${VANTREL_INSTALL_CMAKEDIR}")
endfunction()
