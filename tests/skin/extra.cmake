# The skin tests read the generated artwork and run the pack writer.
if(TARGET skin_tests)
    add_dependencies(skin_tests skin_artwork packwriter)
    target_compile_definitions(skin_tests PRIVATE
        SKIN_PACK_FILE="${SKIN_PACK_FILE}"
        SKIN_PICTURES_DIR="${SKIN_PICTURES_DIR}"
        SKIN_FONT_FILE="${SKIN_FONT_FILE}"
        PACKWRITER_PROGRAM="$<TARGET_FILE:packwriter>")
endif()
