# Failures met by the real programs: full disks, other programs' locks, vanished files, refused
# writes, outputs that are the input.
tessarin_gtest(fault-test fault-test.cc)
add_dependencies(fault-test tessarin-convert)
# Progress shown for inputs of 2 GiB and more.
tessarin_gtest(progress_scale-test progress_scale-test.cc)
include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay.cmake)
