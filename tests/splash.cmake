# The about box's window tests run on the offscreen platform, with no display.
if(TARGET tessarin_splash)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    find_package(JPEG REQUIRED)

    add_executable(Splash-test Splash-test.cpp)
    set_target_properties(Splash-test PROPERTIES AUTOMOC ON)
    target_link_libraries(Splash-test PRIVATE tessarin_splash Qt6::Test JPEG::JPEG)
    add_test(NAME Splash-test COMMAND Splash-test)
    set_tests_properties(Splash-test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
