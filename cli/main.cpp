// pelmora-cli: installed beside the Pelmora executable.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return pelmora::cli::runCommand(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "pelmora-cli: " << e.what() << "\n";
        return pelmora::cli::kFailed;
    }
}
