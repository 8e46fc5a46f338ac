cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE_DIR=<source> -DWORK_DIR=<dir> -P test_include_seam.cmake
# Shows check_includes.cmake refusing station files that include a face (the window, the plant
# link), even where the station library links the face's library: a tree under
# tests/fixtures/include-seam, whose graph says station links ui and plantlink.
set(tree ${SOURCE_DIR}/tests/fixtures/include-seam)
set(graph ${WORK_DIR}/include_seam_graph.cmake)
file(WRITE ${graph} "set(QUORVANTA_GRAPH_TARGETS station ui plantlink)
set(QUORVANTA_GRAPH_FILES_station ${tree}/src/station/core.cpp ${tree}/src/station/publish.cpp)
set(QUORVANTA_GRAPH_USES_station ui plantlink)
set(QUORVANTA_GRAPH_FILES_ui ${tree}/src/ui/window.h)
set(QUORVANTA_GRAPH_USES_ui)
set(QUORVANTA_GRAPH_FILES_plantlink ${tree}/src/plantlink/link.h)
set(QUORVANTA_GRAPH_USES_plantlink)
")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DGRAPH=${graph} -DSOURCE_DIR=${tree}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake
  RESULT_VARIABLE result ERROR_VARIABLE output)
foreach(expected
    "src/station/core.cpp includes \"ui/window.h\": the station core knows no face"
    "src/station/publish.cpp includes \"plantlink/link.h\": the station core knows no face")
  string(FIND "${output}" "${expected}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "check_includes.cmake let the station include a face:\n${output}")
  endif()
  message(STATUS "refused as it should be: ${expected}")
endforeach()
