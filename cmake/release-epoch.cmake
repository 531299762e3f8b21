# SPDX-License-Identifier: MIT
# The version of the newest entry of a Debian-format changelog, which comes
# first: "console-dialogues (1.0.0) unstable; urgency=medium".
function(changelog_version changelog out_variable)
    file(STRINGS ${changelog} headings REGEX "^[a-z0-9][a-z0-9.+-]* \\(")
    list(GET headings 0 newest)
    string(REGEX MATCH "\\(([^)]+)\\)" matched "${newest}")
    set(${out_variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The time of the release files in seconds since 1970: the date of the
# newest entry of packaging/changelog, the first one ("Wed, 16 Dec 2026
# 12:00:00 +0000"), worked out by CMake itself, so that configuring needs
# no date program.
function(changelog_epoch changelog out_variable)
    file(STRINGS ${changelog} trailers REGEX "^ -- ")
    list(GET trailers 0 newest_trailer)
    string(REGEX MATCH
           "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$"
           matched "${newest_trailer}")
    if(NOT matched)
        message(FATAL_ERROR "${changelog}: the newest entry has no date like "
                            "\"Wed, 16 Dec 2026 12:00:00 +0000\"")
    endif()
    set(fields)
    foreach(part RANGE 1 9)
        list(APPEND fields "${CMAKE_MATCH_${part}}")
    endforeach()
    list(GET fields 1 month_name)
    list(GET fields 6 zone_sign)
    # Leading zeros would make math() read octal.
    foreach(part 0 2 3 4 5 7 8)
        list(GET fields ${part} value)
        string(REGEX REPLACE "^0+([0-9])" "\\1" value "${value}")
        set(part_${part} ${value})
    endforeach()
    set(day ${part_0})
    set(year ${part_2})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${month_name} month)
    if(month LESS 0)
        message(FATAL_ERROR "${changelog}: no month named ${month_name}")
    endif()
    math(EXPR month "${month} + 1")
    # Days since 1970-01-01 of a civil date, counting years from March so
    # that the leap day ends a year.
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR shifted_month "${month} + 9")
    else()
        math(EXPR shifted_month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
         "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    math(EXPR zone "(${part_7} * 60 + ${part_8}) * 60")
    math(EXPR epoch
         "${days} * 86400 + ${part_3} * 3600 + ${part_4} * 60 + ${part_5} - (${zone_sign}${zone})")
    set(${out_variable} ${epoch} PARENT_SCOPE)
endfunction()
