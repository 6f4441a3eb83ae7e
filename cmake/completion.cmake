# Writes what `<program> completion <shell>` prints to a file, through an emulator when the
# program is built for another system:
#   cmake -DPROGRAM=<program> [-DEMULATOR=<runner>] -DSHELL=<shell> -DOUT=<file> -P completion.cmake
if(NOT PROGRAM OR NOT SHELL OR NOT OUT)
  message(FATAL_ERROR "completion.cmake needs PROGRAM, SHELL and OUT")
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} completion ${SHELL}
  OUTPUT_FILE ${OUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "${PROGRAM} completion ${SHELL} failed: ${status}")
endif()
file(RENAME ${OUT}.part ${OUT})
