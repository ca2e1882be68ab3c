# The texts of one release date: veltara_release_date_texts(YYYY-MM-DD LONG RFC2822) sets LONG
# to "12 March 2014" (the Info window) and RFC2822 to "Wed, 12 Mar 2014 12:00:00 +0000" (the
# Debian change log) in the caller's scope.
function(veltara_release_date_texts iso out_long out_rfc2822)
    if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "release date '${iso}' is not YYYY-MM-DD")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(month_text ${CMAKE_MATCH_2})
    set(day_text ${CMAKE_MATCH_3})
    string(REGEX REPLACE "^0" "" month ${month_text})
    string(REGEX REPLACE "^0" "" day ${day_text})
    if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "release date '${iso}' is no date")
    endif()
    set(months January February March April May June July August September October November
        December)
    math(EXPR index "${month} - 1")
    list(GET months ${index} month_name)
    string(SUBSTRING ${month_name} 0 3 month_short)
    # Day of the week by Sakamoto's method, 0 for Sunday.
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    list(GET offsets ${index} offset)
    set(y ${year})
    if(month LESS 3)
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    list(GET weekdays ${weekday} weekday_name)
    set(${out_long} "${day} ${month_name} ${year}" PARENT_SCOPE)
    set(${out_rfc2822} "${weekday_name}, ${day_text} ${month_short} ${year} 12:00:00 +0000"
        PARENT_SCOPE)
endfunction()
