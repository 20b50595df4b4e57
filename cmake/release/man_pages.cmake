# Build step (script mode): runs GENERATOR to write the manual pages into OUTDIR, dated EPOCH and
# stamped VERSION (empty: unreleased), then compresses each page with gzip -9n (no name, no time).
file(REMOVE_RECURSE "${OUTDIR}")
execute_process(COMMAND "${GENERATOR}" "${OUTDIR}" "${EPOCH}" "${VERSION}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "generating the manual pages failed: ${result}")
endif()
file(GLOB pages "${OUTDIR}/*.1")
if(NOT pages)
  message(FATAL_ERROR "no manual pages were generated in ${OUTDIR}")
endif()
execute_process(COMMAND gzip -9nf ${pages} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "compressing the manual pages failed: ${result}")
endif()
