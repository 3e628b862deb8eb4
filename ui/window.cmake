# The main window, and the window program built from it.
add_library(tessarin_window STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Unit1.h
    ${CMAKE_CURRENT_LIST_DIR}/Unit1.ui
    ${CMAKE_CURRENT_LIST_DIR}/Preview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Preview.h
    ${CMAKE_CURRENT_LIST_DIR}/Preview.ui
    ${CMAKE_CURRENT_LIST_DIR}/arguments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/arguments.h
    ${CMAKE_CURRENT_LIST_DIR}/choices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/choices.h
    ${CMAKE_CURRENT_LIST_DIR}/column_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/column_view.h
    ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controls.h
    ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/resources/tessarin.qrc
)
target_include_directories(tessarin_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessarin_window PUBLIC
    tessarin_core tessarin_settings tessarin_splash Qt6::Widgets)

add_executable(tessarin ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tessarin PRIVATE tessarin_window)
target_compile_definitions(tessarin PRIVATE TESSARIN_VERSION="${PROJECT_VERSION}")

include(GNUInstallDirs)
install(TARGETS tessarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tessarin.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/example.quillon.tessarin.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
# The icon theme's sizes: 32 is the window's own icon, the others are drawn from it by
# resources/make_pictures.py, and the SVG serves any size.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/tessarin.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps COMPONENT window)
foreach(size 16 22 24 48 64 128 256)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/icons/tessarin-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME tessarin.png COMPONENT window)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/icons/tessarin.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
