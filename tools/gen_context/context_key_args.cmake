# norvo_context_key_args(<args_var> <depends_var> <pubkey> <test_build> <test_key_file>)
# sets <args_var> to gen_context's updater-key arguments and <depends_var> to
# the files they read. A given key is passed as it is. With none, a test build
# trusts the test feed's key file and a release build passes nothing, so the
# generator keeps the release key from config/app.json. An empty value is
# never passed as an argument: CMake drops empty list items, which would make
# the next flag read as the key.
function(norvo_context_key_args args_var depends_var pubkey test_build test_key_file)
  set(args "")
  set(depends "")
  if(NOT pubkey STREQUAL "")
    set(args --updater-pubkey "${pubkey}")
  elseif(test_build)
    set(args --updater-pubkey-file "${test_key_file}")
    set(depends "${test_key_file}")
  endif()
  set(${args_var} "${args}" PARENT_SCOPE)
  set(${depends_var} "${depends}" PARENT_SCOPE)
endfunction()
