# Rewrites the scale points of the LV2 bundle's dsp.ttl in plain units.
#
# JUCE 7.0.5's Turtle writer gives a discrete parameter its range and default
# in plain units (lv2:minimum 0, lv2:maximum 6, lv2:default 2 for a choice of
# seven note divisions) but its scale points in 0..1 (rdf:value 0.166667 for
# "1/2"). An LV2 host that offers the labels then sends 0.166667 for "1/2",
# which the plug-in reads as the first choice: every label but the first and
# the last selects the wrong division. Here each scale point's value becomes
# minimum + index * (maximum - minimum) / (count - 1), which is what the
# plug-in reads back as that choice. Switches (0..1) are left as they are.
#
# Usage: cmake -DTTL=<bundle>/dsp.ttl -P FixLv2ScalePoints.cmake

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "FixLv2ScalePoints: no Turtle file at '${TTL}'")
endif()

file(READ "${TTL}" text)

# Subjects are separated by a blank line; work one parameter at a time.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n\n" ";" blocks "${text}")

set(result "")
set(fixed 0)
foreach(block IN LISTS blocks)
    if(block MATCHES "lv2:scalePoint" AND block MATCHES "lv2:minimum ([-0-9.e]+)" )
        set(lo "${CMAKE_MATCH_1}")
        string(REGEX MATCH "lv2:maximum ([-0-9.e]+)" _ "${block}")
        set(hi "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "rdf:value [-0-9.e]+" values "${block}")
        list(LENGTH values count)
        math(EXPR last "${count} - 1")

        # Only ranges wider than 0..1 carry wrong values.
        if(last GREATER 0 AND NOT (lo STREQUAL "0" AND hi STREQUAL "1"))
            # A choice parameter's plain values are its indices: whole steps.
            if(NOT lo MATCHES "^-?[0-9]+$" OR NOT hi MATCHES "^-?[0-9]+$")
                message(FATAL_ERROR "FixLv2ScalePoints: range ${lo}..${hi} is not whole; extend this script")
            endif()
            math(EXPR span "${hi} - (${lo})")
            math(EXPR step "${span} / ${last}")
            math(EXPR check "${step} * ${last}")
            if(NOT check EQUAL span)
                message(FATAL_ERROR "FixLv2ScalePoints: ${count} scale points do not divide ${lo}..${hi}")
            endif()
            set(index 0)
            set(rebuilt "")
            set(rest "${block}")
            while(rest MATCHES "rdf:value [-0-9.e]+")
                string(FIND "${rest}" "rdf:value " at)
                string(SUBSTRING "${rest}" 0 ${at} head)
                string(SUBSTRING "${rest}" ${at} -1 rest)
                string(REGEX REPLACE "^rdf:value [-0-9.e]+" "" rest "${rest}")
                math(EXPR value "(${lo}) + ${index} * ${step}")
                string(APPEND rebuilt "${head}rdf:value ${value}")
                math(EXPR index "${index} + 1")
            endwhile()
            string(APPEND rebuilt "${rest}")
            set(block "${rebuilt}")
            math(EXPR fixed "${fixed} + 1")
        endif()
    endif()
    list(APPEND result "${block}")
endforeach()

string(REPLACE ";" "\n\n" result "${result}")
string(REPLACE "<semicolon>" ";" result "${result}")
file(WRITE "${TTL}" "${result}")
message(STATUS "LV2 scale points in plain units for ${fixed} parameters")
