add_executable(settings_probe ${CMAKE_CURRENT_LIST_DIR}/probe/settings_probe.cpp)
target_link_libraries(settings_probe PRIVATE engine)
if(TARGET tools_tests)
    add_dependencies(tools_tests settings_probe setwright restool)
    target_compile_definitions(tools_tests PRIVATE
        SETTINGS_PROBE="$<TARGET_FILE:settings_probe>"
        SETWRIGHT="$<TARGET_FILE:setwright>"
        RESTOOL="$<TARGET_FILE:restool>")
endif()

# The update tools run as processes in their tests.
if(TARGET tools_tests)
    add_dependencies(tools_tests publish update-server launcher-cli)
    target_compile_definitions(tools_tests PRIVATE
        PUBLISH="$<TARGET_FILE:publish>"
        UPDATE_SERVER="$<TARGET_FILE:update-server>"
        LAUNCHER_CLI="$<TARGET_FILE:launcher-cli>")
endif()

# The README's operators' guide, run line by line as printed.
if(TARGET tools_tests AND TARGET launcher)
    add_test(NAME OperatorsGuideTest
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/operators_guide_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    set_tests_properties(OperatorsGuideTest PROPERTIES TIMEOUT 300)
endif()
