// The files of the web page, built into the program (serve/page/, embedded by
// serve/embed_page.cmake) so that an installed package serves them.
#pragma once

#include <span>
#include <string_view>

namespace veltara::serve {

struct PageFile {
    std::string_view name;  // "index.html", "page.js" ...
    std::string_view type;  // its Content-Type
    std::string_view text;
};

std::span<const PageFile> PageFiles();

}  // namespace veltara::serve
