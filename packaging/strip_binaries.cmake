# Run by CPack on the staged files before it packs them: strips the programs as Debian's own
# packaging does, the debugging symbols and the .comment and .note sections, which lintian asks
# to be gone.
find_program(STRIP strip REQUIRED)
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*)
if(NOT programs)
  message(FATAL_ERROR "strip_binaries: no programs under ${CPACK_TEMPORARY_DIRECTORY}/usr/bin")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
