# The about box's window tests run on the offscreen platform, with no display.
if(TARGET tessarin_splash)
    find_package(Qt6 REQUIRED COMPONENTS Gui Test)
    find_package(JPEG REQUIRED)

    add_executable(Splash-test Splash-test.cpp)
    set_target_properties(Splash-test PROPERTIES AUTOMOC ON)
    target_link_libraries(Splash-test PRIVATE tessarin_splash Qt6::Test JPEG::JPEG)
    add_test(NAME Splash-test COMMAND Splash-test)
    set_tests_properties(Splash-test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()

# Activation needs the main window, which hands each activation to the box, and the toolkit's
# platform interface (qt6-base-private-dev), through which the tests play the window system.
if(TARGET tessarin_splash AND TARGET tessarin_window)
    get_target_property(qt_gui_private_dirs Qt6::GuiPrivate INTERFACE_INCLUDE_DIRECTORIES)
    find_file(TESSARIN_QPA_INTERFACE qpa/qwindowsysteminterface.h
        PATHS ${qt_gui_private_dirs} NO_DEFAULT_PATH)
    if(NOT TESSARIN_QPA_INTERFACE)
        message(WARNING "qt6-base-private-dev is missing: activation-test is not built")
    endif()
endif()
if(TARGET tessarin_splash AND TARGET tessarin_window AND TESSARIN_QPA_INTERFACE)
    add_executable(activation-test activation-test.cpp)
    # A folder of its own: the window reads the settings beside the executable, and none left
    # there by a run of the program may change what the tests see.
    set_target_properties(activation-test PROPERTIES
        AUTOMOC ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/activation)
    target_link_libraries(activation-test PRIVATE tessarin_window Qt6::Test Qt6::GuiPrivate)
    add_test(NAME activation-test COMMAND activation-test)
    set_tests_properties(activation-test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
