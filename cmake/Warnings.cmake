# Warning flags for the project's own targets.
function(veltara_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
        if(VELTARA_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                               -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                               -Woverloaded-virtual -Wconversion -Wsign-conversion
                               -Wnull-dereference -Wdouble-promotion -Wformat=2)
        if(VELTARA_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
endfunction()
