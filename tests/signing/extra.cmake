# Signed updates: keys made at test time by publish keygen, signatures by publish
# --sign, and launchers (in this process, launcher-cli and the self-update probe)
# that check them. The suite links the publisher's signing code to make and read
# keys directly.
launcher_test_suite(signing_tests signing engine publishcore)
if(TARGET signing_tests)
    add_dependencies(signing_tests publish update-server launcher-cli setwright self_update_probe)
    target_compile_definitions(signing_tests PRIVATE
        PUBLISH="$<TARGET_FILE:publish>"
        UPDATE_SERVER="$<TARGET_FILE:update-server>"
        LAUNCHER_CLI="$<TARGET_FILE:launcher-cli>"
        SETWRIGHT="$<TARGET_FILE:setwright>"
        SELF_UPDATE_PROBE="$<TARGET_FILE:self_update_probe>")
endif()
