# Run as `cmake -DSCRIPT=<scripts/build-profile> -DOUT=<file> -P write_build_profile.cmake`
# on every build: prints the build profile into OUT, rewriting OUT only when
# the profile changed, so a changed NORVO_PROFILE_* variable regenerates the
# context and an unchanged one rebuilds nothing.
execute_process(COMMAND bash "${SCRIPT}" OUTPUT_VARIABLE profile RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed (${status})")
endif()
file(CONFIGURE OUTPUT "${OUT}" CONTENT "${profile}" @ONLY)
