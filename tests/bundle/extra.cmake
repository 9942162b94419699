# The player bundle's checks in publish, against small ELF files built here: one
# library (libprobe.so.1) in three variants and launchers linked against it.
# The probes are fixtures, not code under test: built without sanitizers, whose
# run-time libraries would change what they need.
set(BUNDLE_PROBES ${CMAKE_CURRENT_BINARY_DIR}/bundle-probes)

function(bundle_probe_plain name)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
    target_link_options(${name} PRIVATE -fno-sanitize=all)
endfunction()

function(bundle_probe_library name map)
    add_library(${name} SHARED ${CMAKE_CURRENT_LIST_DIR}/probe/probe_lib.cpp)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME probe SOVERSION 1
        LIBRARY_OUTPUT_DIRECTORY ${BUNDLE_PROBES}/${name})
    target_link_options(${name} PRIVATE
        "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/probe/${map}" "LINKER:--as-needed")
    target_compile_definitions(${name} PRIVATE ${ARGN})
    bundle_probe_plain(${name})
endfunction()
bundle_probe_library(bundle_probe_v1 probe-v1.map PROBE_STARTS)
bundle_probe_library(bundle_probe_v2 probe-v2.map PROBE_STARTS)
bundle_probe_library(bundle_probe_v2_old_libc probe-v2.map)

function(bundle_probe_launcher name dtags)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/probe/probe_launcher.cpp)
    target_link_libraries(${name} PRIVATE bundle_probe_v2)
    set_target_properties(${name} PROPERTIES BUILD_RPATH "\$ORIGIN/lib"
        RUNTIME_OUTPUT_DIRECTORY ${BUNDLE_PROBES})
    target_link_options(${name} PRIVATE "LINKER:${dtags}" "LINKER:--as-needed")
    bundle_probe_plain(${name})
endfunction()
bundle_probe_launcher(bundle_probe_launcher --disable-new-dtags)
bundle_probe_launcher(bundle_probe_launcher_runpath --enable-new-dtags)

add_executable(bundle_tests ${CMAKE_CURRENT_LIST_DIR}/bundle_check_test.cpp)
target_link_libraries(bundle_tests PRIVATE publishcore test_support GTest::gtest_main GTest::gmock)
add_dependencies(bundle_tests publish setwright bundle_probe_v1 bundle_probe_v2 bundle_probe_v2_old_libc
    bundle_probe_launcher bundle_probe_launcher_runpath)
target_compile_definitions(bundle_tests PRIVATE
    PUBLISH="$<TARGET_FILE:publish>"
    SETWRIGHT="$<TARGET_FILE:setwright>"
    PROBE_V1="$<TARGET_FILE:bundle_probe_v1>"
    PROBE_V2="$<TARGET_FILE:bundle_probe_v2>"
    PROBE_V2_OLD_LIBC="$<TARGET_FILE:bundle_probe_v2_old_libc>"
    PROBE_LAUNCHER="$<TARGET_FILE:bundle_probe_launcher>"
    PROBE_LAUNCHER_RUNPATH="$<TARGET_FILE:bundle_probe_launcher_runpath>")
gtest_discover_tests(bundle_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
