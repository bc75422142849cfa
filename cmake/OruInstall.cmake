# cmake --install: what a host project needs, laid out as a C++ library on Debian installs it.
#
#   lib/oru_service_layer/           qz_service_layer.dll and the stand-in modules
#   include/                         the interface headers (and the platform headers that the
#                                    runtime's headers of locks, files and time still include)
#   lib/liboru_runtime.a, liboru_platform.a
#   lib/cmake/oru_service_layer/     the package: find_package(oru_service_layer) gives the target
#                                    oru_service_layer::runtime and oru_service_layer_MODULE_DIR
include(CMakePackageConfigHelpers)

set(ORU_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/oru_service_layer)
set(ORU_INSTALL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/oru_service_layer)

install(TARGETS qz_service_layer zt_service key_value_storage
        LIBRARY DESTINATION ${ORU_INSTALL_MODULE_DIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform
        FILES_MATCHING PATTERN "*.h")

# The one library a host links: the runtime's functions that the headers declare (result texts,
# strings and vectors on the process heap, exceptions), with the platform layer below it.
set_target_properties(oru_runtime PROPERTIES EXPORT_NAME runtime)
set_target_properties(oru_platform PROPERTIES EXPORT_NAME platform)
install(TARGETS oru_runtime oru_platform EXPORT oru_service_layer_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT oru_service_layer_targets NAMESPACE oru_service_layer::
        FILE oru_service_layerTargets.cmake DESTINATION ${ORU_INSTALL_PACKAGE_DIR})

configure_package_config_file(cmake/oru_service_layerConfig.cmake.in
  ${CMAKE_BINARY_DIR}/oru_service_layerConfig.cmake
  INSTALL_DESTINATION ${ORU_INSTALL_PACKAGE_DIR}
  PATH_VARS ORU_INSTALL_MODULE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/oru_service_layerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/oru_service_layerConfig.cmake
        ${CMAKE_BINARY_DIR}/oru_service_layerConfigVersion.cmake
        DESTINATION ${ORU_INSTALL_PACKAGE_DIR})
