# Packs the installed private folder as the relocatable bundle and signs it.
# Run by the `bundle_archive` target with BUILD_DIR, BUNDLE_DIR (the private
# folder below the prefix), TOP (the archive's one top folder), OUT, SIGN (the
# signing script), KEY (a minisign secret key, or empty for the test key) and
# TEST_KEY_DIR.
set(stage "${BUILD_DIR}/bundle-stage")
file(REMOVE_RECURSE "${stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${stage}/prefix"
                        --component bundle --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${stage}/prefix/${BUNDLE_DIR}" "${stage}/${TOP}")
# Owner, order and times fixed, so one build always packs the same bytes.
execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "${stage}" -cf - "${TOP}"
                COMMAND gzip -n -9
                OUTPUT_FILE "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${stage}")
if(KEY STREQUAL "")
  execute_process(COMMAND "${SIGN}" --test-key "${TEST_KEY_DIR}" "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "The bundle is signed with the test feed key, which only test builds trust; "
                 "set NORVO_BUNDLE_SIGNING_KEY to sign a release")
else()
  execute_process(COMMAND "${SIGN}" --key "${KEY}" "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
endif()
message(STATUS "Bundle: ${OUT}")
