# Registers each test function of a Qt Test program as a CTest test of its own, named
# NAME.Function, the way gtest_discover_tests registers GoogleTest cases: `ctest -R
# WindowLayout` then runs that one function. The program lists its functions itself
# (-functions) right after every build, so a new function needs no CMake change.
#
#   veltara_add_qt_test(NAME TARGET [ENVIRONMENT var=value...] [LABELS label...] [TIMEOUT s])
set(VELTARA_QT_DISCOVERY_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QtTestFunctions.cmake")

function(veltara_add_qt_test name target)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "ENVIRONMENT;LABELS")
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_functions.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DOUTPUT=${list_file}"
                -P "${VELTARA_QT_DISCOVERY_SCRIPT}"
        BYPRODUCTS "${list_file}"
        COMMENT "Listing the test functions of ${target}"
        VERBATIM)

    set(properties "")
    if(arg_ENVIRONMENT)
        string(APPEND properties " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
    endif()
    if(arg_LABELS)
        string(APPEND properties " LABELS [==[${arg_LABELS}]==]")
    endif()
    if(arg_TIMEOUT)
        string(APPEND properties " TIMEOUT ${arg_TIMEOUT}")
    endif()
    set(set_properties "")
    if(properties)
        set(set_properties "    set_tests_properties(\"${name}.\${function}\" PROPERTIES${properties})\n")
    endif()
    # A program that was not built yet shows as one failing test instead of none at all.
    file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS \"${list_file}\")
  include(\"${list_file}\")
  foreach(function IN LISTS functions)
    add_test(\"${name}.\${function}\" \"$<TARGET_FILE:${target}>\" \"\${function}\")
${set_properties}  endforeach()
else()
  add_test(\"${name}_NOT_BUILT\" \"${name}_NOT_BUILT\")
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
