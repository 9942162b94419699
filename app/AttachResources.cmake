# Attaches the launcher's default resources to a built executable with restool.
# Run by the build (cmake -P) with RESTOOL, TARGET, STRINGS, FONT, PACK, PICTURES
# and ICON defined. The pictures are DIR/<control>.<property>.png, attached as the
# RCDATA resources "<control>.<property>".

function(restool)
    execute_process(COMMAND ${RESTOOL} ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "restool ${ARGN} failed: ${result}")
    endif()
endfunction()

function(attach name file)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "missing resource file ${file} (${name})")
    endif()
    restool(add ${TARGET} rcdata ${name} ${file})
endfunction()

restool(strings ${TARGET} ${STRINGS})
attach(PHILOSOPHER ${FONT})
attach(1 ${PACK})
attach(MAINICON ${ICON})
file(GLOB pictures ${PICTURES}/*.png)
if(NOT pictures)
    message(FATAL_ERROR "no stored pictures in ${PICTURES}")
endif()
foreach(picture ${pictures})
    get_filename_component(name ${picture} NAME)
    string(REGEX REPLACE "\\.png$" "" name ${name})
    attach(${name} ${picture})
endforeach()
