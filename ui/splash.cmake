# The about box and the desktop hand-off, shared by the program and the window tests.
find_package(JPEG REQUIRED)

# The logo is drawn and compressed in the build, then embedded as bytes.
add_executable(tessarin_logo_generator ${CMAKE_CURRENT_LIST_DIR}/logo_generator.cpp)
target_link_libraries(tessarin_logo_generator PRIVATE JPEG::JPEG)
set_target_properties(tessarin_logo_generator PROPERTIES
    AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/logo.jpg ${CMAKE_CURRENT_BINARY_DIR}/logo_jpeg.c
    COMMAND tessarin_logo_generator ${CMAKE_CURRENT_BINARY_DIR}/logo.jpg
            ${CMAKE_CURRENT_BINARY_DIR}/logo_jpeg.c
    DEPENDS tessarin_logo_generator
    COMMENT "Drawing the about box's logo")

add_library(tessarin_splash STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Splash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Splash.h
    ${CMAKE_CURRENT_LIST_DIR}/Splash.ui
    ${CMAKE_CURRENT_LIST_DIR}/about.h
    ${CMAKE_CURRENT_LIST_DIR}/logo.h
    ${CMAKE_CURRENT_LIST_DIR}/logo_decoder.c
    ${CMAKE_CURRENT_LIST_DIR}/logo_decoder.h
    ${CMAKE_CURRENT_BINARY_DIR}/logo_jpeg.c
    ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop.h
)
target_include_directories(tessarin_splash PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessarin_splash PUBLIC Qt6::Widgets PRIVATE JPEG::JPEG)
