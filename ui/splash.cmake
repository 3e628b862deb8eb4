# The about box and the desktop hand-off, shared by the program and the window tests.
add_library(tessarin_splash STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Splash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Splash.h
    ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop.h
)
target_include_directories(tessarin_splash PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessarin_splash PUBLIC Qt6::Widgets)
