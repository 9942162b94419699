add_executable(settings_probe ${CMAKE_CURRENT_LIST_DIR}/probe/settings_probe.cpp)
target_link_libraries(settings_probe PRIVATE engine)
if(TARGET tools_tests)
    add_dependencies(tools_tests settings_probe setwright restool)
    target_compile_definitions(tools_tests PRIVATE
        SETTINGS_PROBE="$<TARGET_FILE:settings_probe>"
        SETWRIGHT="$<TARGET_FILE:setwright>"
        RESTOOL="$<TARGET_FILE:restool>")
endif()
