# The command-line program runs where no widget library is installed: its dynamic section
# must not ask for one. Run as: cmake -DPROGRAM=<file> -P links_no_widgets.cmake
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE section RESULT_VARIABLE failed)
if(failed OR NOT section MATCHES "NEEDED[^\n]*libQt6Core")
  message(FATAL_ERROR "Cannot read the libraries ${PROGRAM} needs:\n${section}")
endif()
if(section MATCHES "NEEDED[^\n]*(libQt6Widgets[.a-z0-9]*)")
  message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1}")
endif()
