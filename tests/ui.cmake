# The main window, driven through its real widgets on the offscreen platform.
if(NOT TARGET tessarin_window)
    return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test Widgets)

add_executable(Unit1-test Unit1-test.cpp)
set_target_properties(Unit1-test PROPERTIES
    AUTOMOC ON
    # A folder of its own: the window keeps its settings beside the executable, and the tests
    # write them there.
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/ui-test)
target_link_libraries(Unit1-test PRIVATE tessarin_window Qt6::Test)
target_compile_definitions(Unit1-test PRIVATE
    TESSARIN_BUILD_DIR="${CMAKE_BINARY_DIR}"
    TESSARIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME Unit1-test COMMAND Unit1-test)
set_tests_properties(Unit1-test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
