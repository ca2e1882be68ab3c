#include "decoding/layout/builtin_layout.h"

#include <cstdlib>

#include "decoding/layout/layout_reader.h"

namespace veltara::decoding::layout {

const Layout& BuiltInLayout() {
    static const Layout layout = [] {
        LayoutLoad load = LoadLayout(BuiltInLayoutText());
        if (!load.layout) {
            // Only a broken build gets here: the tests read this file on every build.
            std::abort();
        }
        return std::move(*load.layout);
    }();
    return layout;
}

}  // namespace veltara::decoding::layout
