# Writes the C++ form of the string table's English block (ids 1 to 99, the texts;
# id 0 names the block's font) as an array indexed by id, empty where the table has
# no entry. Run as: cmake -DSTRINGS=<strings.txt> -DOUTPUT=<header> -P EnglishStrings.cmake
# The table's escapes (\n and \\) are C++ escapes too; a quote is escaped here.

file(READ "${STRINGS}" table)
set(count 0)
while(NOT table STREQUAL "")
    string(FIND "${table}" "\n" end)
    if(end EQUAL -1)
        set(line "${table}")
        set(table "")
    else()
        string(SUBSTRING "${table}" 0 ${end} line)
        math(EXPR next "${end} + 1")
        string(SUBSTRING "${table}" ${next} -1 table)
    endif()
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    if(NOT line MATCHES "^([0-9]+)\t")
        message(FATAL_ERROR "${STRINGS}: expected ID<TAB>TEXT in \"${line}\"")
    endif()
    set(id ${CMAKE_MATCH_1})
    if(id EQUAL 0 OR id GREATER 99)
        continue()
    endif()
    string(LENGTH "${id}\t" skip)
    string(SUBSTRING "${line}" ${skip} -1 text)
    string(REPLACE "\"" "\\\"" text "${text}")
    set(text_${id} "${text}")
    if(id GREATER_EQUAL count)
        math(EXPR count "${id} + 1")
    endif()
endwhile()

set(rows "")
math(EXPR last "${count} - 1")
foreach(id RANGE 0 ${last})
    string(APPEND rows "    u\"${text_${id}}\",\n")
endforeach()

file(WRITE "${OUTPUT}" "// Generated from resources/strings.txt by engine/EnglishStrings.cmake at build time.
// NEVER EDIT THIS FILE BY HAND: change the string table and build again.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::u16string_view, ${count}> englishStrings = {
${rows}};
")
