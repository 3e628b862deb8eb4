# The about box, and its showing at each activation of the program.
if(NOT TESSARIN_WINDOW)
    return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Gui Test)
find_package(JPEG REQUIRED)
tessarin_qtest(Splash-test Splash-test.cpp LIBS tessarin_splash JPEG::JPEG)
# Activation goes through the toolkit's platform interface (qt6-base-private-dev), through which
# the tests play the window system.
tessarin_qtest(activation-test activation-test.cpp LIBS tessarin_window Qt6::GuiPrivate)
