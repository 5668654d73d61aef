# One libFuzzer target per parser of outside input. The core is built here with the same
# sanitizers and the coverage instrumentation (without libFuzzer's main), so every target reaches
# the code the agent runs and a fault anywhere under a parser stops the run with its input.
set(_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
target_compile_options(orvanta_core PRIVATE -fsanitize=fuzzer-no-link ${_fuzz_flags})
target_compile_options(orvanta_hosts PRIVATE -fsanitize=fuzzer-no-link ${_fuzz_flags})

set(ORVANTA_FUZZ_TARGETS
  upload_answer_fuzz listing_answer_fuzz branch_list_fuzz pending_cte_fuzz version_answer_fuzz
  config_file_fuzz command_line_fuzz upload_body_fuzz replacement_script_fuzz document_completeness_fuzz)
foreach(target IN LISTS ORVANTA_FUZZ_TARGETS)
  add_executable(${target} ${target}.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE orvanta_hosts orvanta_core orvanta_warnings)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${_fuzz_flags})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer ${_fuzz_flags})
endforeach()
add_custom_target(orvanta_fuzzers DEPENDS xml_inspect_fuzz ${ORVANTA_FUZZ_TARGETS})
