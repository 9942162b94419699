# The engine tests serve transfers from cpp-httplib on 127.0.0.1; Debian builds it
# as a library.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(engine_tests PRIVATE PkgConfig::CPP_HTTPLIB)
