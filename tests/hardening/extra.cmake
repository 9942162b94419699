# The hardening tests run the real tools: publish, update-server and launcher-cli.
if(TARGET hardening_tests)
    add_dependencies(hardening_tests publish update-server launcher-cli self_update_probe)
    target_compile_definitions(hardening_tests PRIVATE
        SELF_UPDATE_PROBE="$<TARGET_FILE:self_update_probe>"
        PUBLISH="$<TARGET_FILE:publish>"
        UPDATE_SERVER="$<TARGET_FILE:update-server>"
        LAUNCHER_CLI="$<TARGET_FILE:launcher-cli>")
endif()
