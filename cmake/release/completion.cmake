# Build step (script mode): writes the completion script of SHELL_NAME, printed by the built
# PROGRAM, to OUTPUT. The program runs with HOME_DIR as its home folder, so that the build never
# reads or migrates the configuration of the person building.
file(MAKE_DIRECTORY "${HOME_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${HOME_DIR}" "${PROGRAM}" completion
                        "${SHELL_NAME}"
                OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} completion ${SHELL_NAME} failed: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
