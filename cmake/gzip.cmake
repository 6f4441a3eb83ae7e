# Compresses a file as Debian installs documentation: gzip -9, no name or time stored.
#   cmake -DIN=<file> -DOUT=<file.gz> -P gzip.cmake
if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "gzip.cmake needs IN and OUT")
endif()
execute_process(COMMAND gzip -9n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${IN} failed: ${status}")
endif()
