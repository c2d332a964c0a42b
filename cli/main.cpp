// pelmora-cli: installed beside the Pelmora executable.
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <sys/prctl.h>

#include "cli/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Like the app: no core dumps and no ptrace by other processes of the
    // user while secrets pass through. The native host turns so only once
    // its hello is answered: the core tells it from other programs by its
    // executable, which the kernel hides on a non-dumpable process.
    if (!pelmora::cli::servesBrowser(args)) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A password given as an argument is readable by every local user in
    // /proc/<pid>/cmdline for as long as the tool runs: keep the copy, blank
    // the original at once, and say how to avoid it.
    for (const auto index : pelmora::cli::secretArguments(args)) {
        std::memset(argv[index + 1], 0, std::strlen(argv[index + 1]));
        std::cerr << "pelmora-cli: a password on the command line can be seen by other programs; "
                     "use --password - to type it or pass it on standard input\n";
    }
    // "--password=value" is not an option the tool takes, but its value is a
    // password all the same: blanked too (the parser names only the option).
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--password=", 11) == 0) std::memset(argv[i] + 11, 0, std::strlen(argv[i] + 11));
    }
    try {
        return pelmora::cli::runCommand(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "pelmora-cli: " << e.what() << "\n";
        return pelmora::cli::kFailed;
    }
}
