# Writes OUTPUT: a C++ file that defines veltara::serve::PageFiles() with the bytes of FILES
# (paths separated by ";" in FILES, passed as -DFILES=...). Bytes as numbers, so that any text
# is taken as it is and no compiler's limit on string literals applies.
set(body "")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
    get_filename_component(name ${file} NAME)
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND body "constexpr char kFile${index}[] = {${bytes} 0};\n")
    if(name MATCHES "\\.html$")
        set(type "text/html; charset=utf-8")
    elseif(name MATCHES "\\.js$")
        set(type "text/javascript; charset=utf-8")
    elseif(name MATCHES "\\.css$")
        set(type "text/css; charset=utf-8")
    else()
        set(type "application/octet-stream")
    endif()
    string(APPEND table "    {\"${name}\", \"${type}\", std::string_view(kFile${index}, ${size})},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from serve/page by serve/embed_page.cmake: do not edit.\n"
    "#include \"serve/page_files.h\"\n\nnamespace veltara::serve {\n\nnamespace {\n${body}}  // namespace\n\n"
    "std::span<const PageFile> PageFiles() {\n    static constexpr PageFile kFiles[] = {\n${table}    };\n"
    "    return kFiles;\n}\n\n}  // namespace veltara::serve\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
