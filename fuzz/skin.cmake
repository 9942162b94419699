# Fuzz targets of the skin: the image pack loader and the picture strip cutting.
if(TARGET skin)
    find_package(ZLIB REQUIRED)
    launcher_fuzz_target(pack skin)
    launcher_fuzz_target(strip skin ZLIB::ZLIB)
endif()
