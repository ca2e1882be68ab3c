# Writes OUTPUT: a C++ file that defines veltara::decoding::layout::BuiltInLayoutText() with the
# bytes of INPUT (the built-in layout file). Bytes as numbers, so that no compiler's limit on
# string literals applies and the text is taken exactly as it is.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT} by decoding/layout/embed_layout.cmake: do not edit.\n"
    "#include \"decoding/layout/builtin_layout.h\"\n\nnamespace veltara::decoding::layout {\n\n"
    "namespace {\nconstexpr char kText[] = {${bytes} 0};\n}  // namespace\n\n"
    "std::string_view BuiltInLayoutText() {\n    return std::string_view(kText, ${size});\n}\n\n"
    "}  // namespace veltara::decoding::layout\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
