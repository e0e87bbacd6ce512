# Run by CPack on each staged tree before it is packed: strips the program
# the way Debian's own tools do, dropping the .comment and .note sections too.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/korvaz")
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT programs)
  message(FATAL_ERROR "packaging: no program to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
