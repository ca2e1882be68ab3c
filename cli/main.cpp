/*
 * Entry point: the status RunTlm returns becomes the process exit code.
 */
#include "cli/tlm_commands.h"

int main(int argc, char** argv) {
    return veltara::cli::RunTlm(argc, argv);
}
