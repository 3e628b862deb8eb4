# tessarin-convert, run as a whole program on temporary files.
tessarin_gtest(cli-test cli-test.cc LIBS ${TESSARIN_ACL_LIBRARY})
add_dependencies(cli-test tessarin-convert)
target_compile_definitions(cli-test PRIVATE TESSARIN_VERSION="${PROJECT_VERSION}")
# The progress bar's text, at every terminal width.
tessarin_gtest(progress-test progress-test.cc LIBS tessarin_cli)
# What messages and the preview show of text from people and files.
tessarin_gtest(shown_text-test shown_text-test.cc LIBS tessarin_cli)
# Character sets and columns in characters, the program against Python's codecs and pandas.
tessarin_gtest(characters-test characters-test.cc)
add_dependencies(characters-test tessarin-convert)
# The options taken apart directly, and the table they come from held to --help, the manual page
# and the bash completion.
tessarin_gtest(options-test options-test.cc LIBS tessarin_cli)
