# Runs as `cmake -P` with GEN_CONTEXT, CONFIG_DIR, DIST_DIR, KEY_FILE and
# WORK_DIR set. For every mix of a given or empty updater key and a test or
# release build, the key arguments are checked and then handed to the real
# generator, which must accept them and write a context.
include("${CMAKE_CURRENT_LIST_DIR}/../../tools/gen_context/context_key_args.cmake")
# The key is given to a build as one base64 line of the key file.
execute_process(COMMAND base64 -w0 "${KEY_FILE}" OUTPUT_VARIABLE given_key RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "base64 failed")
endif()

# Each case: which key, test build, and the arguments expected, with KEY and
# FILE standing for the given key and the test key file.
set(cases
  "given ON --updater-pubkey KEY"
  "given OFF --updater-pubkey KEY"
  "empty ON --updater-pubkey-file FILE"
  "empty OFF")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE " " ";" parts "${case}")
  list(GET parts 0 which)
  list(GET parts 1 test_build)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 2)
    list(SUBLIST parts 2 -1 expected)
  endif()
  list(TRANSFORM expected REPLACE "^KEY$" "${given_key}")
  list(TRANSFORM expected REPLACE "^FILE$" "${KEY_FILE}")
  set(pubkey "")
  if(which STREQUAL "given")
    set(pubkey "${given_key}")
  endif()
  norvo_context_key_args(args depends "${pubkey}" "${test_build}" "${KEY_FILE}")
  if(NOT "${args}" STREQUAL "${expected}")
    message(FATAL_ERROR "key ${which}, test build ${test_build}: got [${args}], want [${expected}]")
  endif()
  math(EXPR n "${n} + 1")
  set(out "${WORK_DIR}/context_${n}.cpp")
  file(REMOVE "${out}")
  execute_process(
    COMMAND "${GEN_CONTEXT}" --config "${CONFIG_DIR}" --dist "${DIST_DIR}" --out "${out}"
            ${args} --namespace key_args_case
    RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${out}")
    message(FATAL_ERROR "key ${which}, test build ${test_build}: gen_context exited ${rc}: ${stderr}")
  endif()
endforeach()
message(STATUS "${n} key-argument cases accepted by the generator")
