# The engine tests serve transfers from cpp-httplib on 127.0.0.1; Debian builds it
# as a library.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(engine_tests PRIVATE PkgConfig::CPP_HTTPLIB)

# The update tests run the real tools: publish, update-server, and a small program
# that updates itself.
add_executable(self_update_probe ${CMAKE_CURRENT_LIST_DIR}/probe/self_update_probe.cpp)
target_link_libraries(self_update_probe PRIVATE engine)
add_dependencies(engine_tests publish update-server self_update_probe)
target_compile_definitions(engine_tests PRIVATE
    PUBLISH="$<TARGET_FILE:publish>"
    UPDATE_SERVER="$<TARGET_FILE:update-server>"
    SELF_UPDATE_PROBE="$<TARGET_FILE:self_update_probe>")
