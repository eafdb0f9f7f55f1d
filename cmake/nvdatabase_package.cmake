# Installs the component library as the CMake package "nvdatabase": its
# headers, the static libraries it stands on (platform, dac) and the two
# drivers an application picks by name ("odbc", "embedded"), with imported
# targets nvdatabase::nvdatabase, nvdatabase::odbc and nvdatabase::embedded.
#
#   cmake --install build --prefix /opt/nvdatabase
#   find_package(nvdatabase 5.5 REQUIRED)
#   target_link_libraries(app PRIVATE nvdatabase::nvdatabase nvdatabase::embedded)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NVDATABASE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nvdatabase)
# Headers keep their folders (component/nvdatabase/nv_database.h), under a
# folder of their own so that platform/ and dac/ do not land in include/.
set(NVDATABASE_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/nvdatabase)

set(nvdatabase_package_targets
  migrator_platform migrator_dac nvdatabase
  migrator_odbc
  migrator_embedded_common migrator_embedded_oracle migrator_embedded_sqlserver migrator_embedded)
set_target_properties(migrator_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(migrator_dac PROPERTIES EXPORT_NAME dac)
set_target_properties(migrator_odbc PROPERTIES EXPORT_NAME odbc)
set_target_properties(migrator_embedded_common PROPERTIES EXPORT_NAME embedded_common)
set_target_properties(migrator_embedded_oracle PROPERTIES EXPORT_NAME embedded_oracle)
set_target_properties(migrator_embedded_sqlserver PROPERTIES EXPORT_NAME embedded_sqlserver)
set_target_properties(migrator_embedded PROPERTIES EXPORT_NAME embedded)
foreach(target IN LISTS nvdatabase_package_targets)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${NVDATABASE_INCLUDE_DIR}>)
endforeach()

install(TARGETS ${nvdatabase_package_targets}
  EXPORT nvdatabaseTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT nvdatabaseTargets
  NAMESPACE nvdatabase::
  DESTINATION ${NVDATABASE_CMAKE_DIR})

# The headers of exactly the folders above; the layer table keeps them from
# including anything else (the TDS endpoint is not part of the package).
foreach(folder platform dac component/nvdatabase drivers/odbc drivers/embedded)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
    DESTINATION ${NVDATABASE_INCLUDE_DIR}/${folder}
    FILES_MATCHING PATTERN "*.h"
    PATTERN "tds" EXCLUDE
    PATTERN "tool" EXCLUDE)
endforeach()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/nvdatabaseConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/nvdatabaseConfig.cmake
  INSTALL_DESTINATION ${NVDATABASE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/nvdatabaseConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/nvdatabaseConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/nvdatabaseConfigVersion.cmake
  DESTINATION ${NVDATABASE_CMAKE_DIR})
