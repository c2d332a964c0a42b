#pragma once

namespace pelmora {

// A run of the command-line tool that failed before the tool could say why:
// the result's message then holds the process's own English words, and this
// names the case so a screen can say it in the person's language.
enum class ToolRunFault { none, notStarted, didNotFinish };

} // namespace pelmora
