# Makes the manual pages afresh with the build's page writer, each also gzip-compressed as
# installed (no name or time stored, so the same pages give the same bytes), through an emulator
# when the page writer is built for another system:
#   cmake -DPROGRAM=<edgewarden-manual> [-DEMULATOR=<runner>] -DDIR=<folder> -DDATE=<date>
#     -P manual.cmake
if(NOT PROGRAM OR NOT DIR OR NOT DATE)
  message(FATAL_ERROR "manual.cmake needs PROGRAM, DIR and DATE")
endif()
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${DIR} ${DATE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()
file(GLOB pages ${DIR}/*.1)
foreach(page ${pages})
  execute_process(COMMAND gzip -9n -c ${page} OUTPUT_FILE ${page}.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed: ${status}")
  endif()
endforeach()
file(TOUCH ${DIR}/.made)
