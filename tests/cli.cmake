# tessarin-convert, run as a whole program on temporary files.
tessarin_gtest(cli-test cli-test.cc LIBS ${TESSARIN_ACL_LIBRARY})
add_dependencies(cli-test tessarin-convert)
target_compile_definitions(cli-test PRIVATE TESSARIN_VERSION="${PROJECT_VERSION}")
