# Every fuzz target replays its seeds and regressions in the ordinary build, without libFuzzer.
set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
include(${fuzz_dir}/targets.cmake)
foreach(target IN LISTS tessarin_fuzz_targets)
    add_executable(${target}-replay ${fuzz_dir}/${target}_fuzz.cc ${fuzz_dir}/replay_main.cc)
    set_target_properties(${target}-replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${target}-replay PRIVATE tessarin_core tessarin_settings)
    add_test(NAME ${target}-replay
             COMMAND ${target}-replay ${fuzz_dir}/${target}/corpus ${fuzz_dir}/${target}/regressions)
endforeach()
