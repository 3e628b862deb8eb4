# Failures met by the real programs: full disks, other programs' locks, vanished files, refused
# writes, outputs that are the input.
tessarin_gtest(fault-test fault-test.cc)
add_dependencies(fault-test tessarin-convert)
include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay.cmake)
