#include "cli/layout_commands.h"
#include "cli/tlm_commands.h"

int main(int argc, char** argv) {
    if (const auto code = veltara::cli::RunLayoutCommand(argc, argv)) {
        return *code;
    }
    return veltara::cli::RunTlm(argc, argv);
}
