# The main window, driven through its real widgets on the offscreen platform.
if(NOT TESSARIN_WINDOW)
    return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
tessarin_qtest(Unit1-test Unit1-test.cpp LIBS tessarin_window)
# The window's output is held to the command line's.
add_dependencies(Unit1-test tessarin-convert)
# The preview's choices of how the input is read and the output written, held to the command
# line's output and refusals.
tessarin_qtest(Choices-test Choices-test.cpp LIBS tessarin_window)
add_dependencies(Choices-test tessarin-convert tessarin)
