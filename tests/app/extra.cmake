# The window's tests read the built launcher's default resources (string table,
# font, image pack, stored pictures, icon) and run the launcher under Xvfb.
if(TARGET app_tests)
    add_dependencies(app_tests launcher setwright packwriter restool)
    target_compile_definitions(app_tests PRIVATE
        LAUNCHER_PROGRAM="$<TARGET_FILE:launcher>"
        PACKWRITER_PROGRAM="$<TARGET_FILE:packwriter>"
        RESTOOL_PROGRAM="$<TARGET_FILE:restool>")
    target_link_libraries(app_tests PRIVATE Qt6::DBus)
endif()

# The whole launcher against the update server, on a virtual display.
if(TARGET launcher AND TARGET update-server AND TARGET publish)
    add_test(NAME launcher_end_to_end
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/end_to_end.sh
            $<TARGET_FILE:launcher> $<TARGET_FILE:setwright> $<TARGET_FILE:publish> $<TARGET_FILE:update-server>
            ${PROJECT_BINARY_DIR}/test-output/launcher-end-to-end)
    set_tests_properties(launcher_end_to_end PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()

# The launcher on real desktops: a window manager (openbox), then a compositing
# manager as well, over a white desktop. Screenshots of every row are kept.
if(TARGET launcher AND TARGET update-server AND TARGET publish)
    add_test(NAME launcher_desktop
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop.sh
            $<TARGET_FILE:launcher> $<TARGET_FILE:setwright> $<TARGET_FILE:publish> $<TARGET_FILE:update-server>
            ${SKIN_ARTWORK_DIR}/pack-images/-1.png
            ${PROJECT_BINARY_DIR}/test-output/launcher-desktop)
    set_tests_properties(launcher_desktop PROPERTIES TIMEOUT 400 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()
