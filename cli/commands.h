// The tool's commands, as main() runs them: item commands over the core's
// socket, the two set-up commands, and the two long-running modes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pelmora::cli {

// Exit codes the tool answers with.
enum ExitCode : int {
    kOk = 0,
    kFailed = 1,
    kUsage = 2,
    kNotRunning = 3,
    kLocked = 4,
    kDenied = 5,
};

// args without the program name. A browser starts the native host with its
// own arguments (a chrome-extension:// origin, or Firefox's manifest path and
// extension id); those select the native host too.
// The indexes in args of literal secrets given on the command line (the value
// after --password of create or edit), so main can blank them.
std::vector<std::size_t> secretArguments(const std::vector<std::string>& args);

// Whether args start the browser's native host (under any of its names).
bool servesBrowser(const std::vector<std::string>& args);

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pelmora::cli
