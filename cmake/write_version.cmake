# Writes the version file of a packaged build from git describe; rewrites it only
# when the text changes, so an unchanged checkout does not re-embed the resources.
execute_process(COMMAND git describe --tags --always --dirty
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status ERROR_QUIET TIMEOUT 5)
if(NOT status EQUAL 0)
  set(described "")
endif()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL "${described}\n")
  file(WRITE ${OUTPUT} "${described}\n")
endif()
