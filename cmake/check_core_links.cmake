cmake_minimum_required(VERSION 3.25)
# cmake -DLINKS=<the core library's link closure> -DBINARY=<a program linking only the core>
#       -P check_core_links.cmake
# Fails when the station core links a face or a library of the desktop: the window's toolkit,
# Qt Gui, Qt Multimedia or GStreamer, whether named on its link line or loaded by a program that
# links the core alone.
set(refused Qt6::Widgets Qt6::Gui Qt6::Multimedia PkgConfig::GSTREAMER PkgConfig::XCB
    quorvanta_ui quorvanta_app quorvanta_sound quorvanta_report quorvanta_plantlink
    quorvanta_modbus quorvanta_demo quorvanta_check)
set(faults)
foreach(link ${LINKS})
  if(link IN_LIST refused)
    list(APPEND faults "the core links ${link}")
  endif()
endforeach()
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE loaded RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  list(APPEND faults "ldd ${BINARY} failed")
endif()
foreach(library libQt6Widgets libQt6Gui libQt6Multimedia libgstreamer libX11 libxcb)
  string(FIND "${loaded}" "${library}" at)
  if(NOT at EQUAL -1)
    list(APPEND faults "a program of the core alone loads ${library}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The station core reaches beyond Qt Core and its own libraries:\n  ${text}")
endif()
