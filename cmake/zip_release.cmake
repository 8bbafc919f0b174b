# Packs the Windows executable alone into OUTPUT_DIR/velmo-<version>-windows.zip,
# the version from VERSION_FILE, and removes the zips of earlier versions.
file(READ ${VERSION_FILE} version)
string(STRIP "${version}" version)
if(version STREQUAL "")
  set(version unknown)
endif()
file(GLOB earlier ${OUTPUT_DIR}/velmo-*-windows.zip)
if(earlier)
  file(REMOVE ${earlier})
endif()
get_filename_component(folder ${EXECUTABLE} DIRECTORY)
get_filename_component(name ${EXECUTABLE} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT_DIR}/velmo-${version}-windows.zip --format=zip ${name}
                WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
