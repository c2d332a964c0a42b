#include "cli/commands.h"

#include "bridge_wire/reasons/reasons.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/core_connection.h"
#include "cli/install.h"
#include "cli/mcp_server.h"
#include "cli/native_host.h"
#include "pelmora_version.h"

namespace pelmora::cli {
namespace {

using nlohmann::json;

constexpr char kUsageText[] =
    "Usage: pelmora-cli <command> [arguments]\n"
    "\n"
    "Items (Pelmora must be running and unlocked):\n"
    "  list [words]                     list items, or those matching the words\n"
    "  get <item> [--field <name>]      show an item by id or title, or one of its fields\n"
    "  create <title> [--kind login|password|secure_note] [--username <u>] [--password -|<p>]\n"
    "                 [--url <url>] [--notes <text>] [--tag <tag>]...\n"
    "  edit <item> [--title <t>] [--username <u>] [--password -|<p>] [--url <url>] [--notes <text>]\n"
    "  delete <item>                    move an item to the trash\n"
    "  run <item> [--field <name>] [--env <VAR>] -- <command> [args]...\n"
    "                                   run the command with the item's secret in its environment:\n"
    "                                   the field (password unless --field names another) goes in\n"
    "                                   PELMORA_SECRET (or VAR), never on a command line; the tool\n"
    "                                   answers with the command's exit code\n"
    "  --password - (or --password alone) asks for the password, or reads it from standard input;\n"
    "  a password written on the command line can be seen by other programs.\n"
    "  Writes wait until you allow them in Pelmora.\n"
    "\n"
    "Set-up:\n"
    "  install-native-host [--chrome-extension-id <id>]... [--firefox-extension-id <id>]...\n"
    "                                   register this tool with the browsers for those extensions\n"
    "  install-mcp-host                 add this tool to Claude Desktop as an MCP server\n"
    "  native-host                      serve the browser extension on standard input/output\n"
    "  mcp                              serve an AI assistant (MCP) on standard input/output\n"
    "  completions bash|zsh|fish        print a shell completion script for these commands\n"
    "\n"
    "Exit codes: 0 done, 1 failed, 2 usage, 3 Pelmora not running, 4 locked, 5 denied.\n";

// The socket's path; empty (reached by nobody) without a runtime directory,
// so the extension hears that Pelmora is not running.
std::filesystem::path defaultSocketPathOrEmpty() {
    try {
        return defaultSocketPath();
    } catch (const ConnectionError&) {
        return {};
    }
}

std::filesystem::path selfPath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

struct Parsed {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::vector<std::string> tags;
};

// --password with no value (at the end, or before another option) or with
// "-" asks for it instead.
bool asksForPassword(const std::vector<std::string>& args, std::size_t i) {
    return args[i] == "--password" &&
           (i + 1 >= args.size() || args[i + 1] == "-" || args[i + 1].rfind("--", 0) == 0);
}

// --name value pairs; false (with the reason) for an unknown or valueless option.
bool parse(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& known,
           Parsed& parsed, std::string& error) {
    for (std::size_t i = from; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "--") {
            parsed.positional.push_back(a);
            continue;
        }
        const auto name = a.substr(2);
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            // Only the name: what follows "=" may be a password.
            const auto equals = a.find('=');
            error = "unknown option " + a.substr(0, equals);
            if (equals != std::string::npos) error += "=… (give the value after a space: " + a.substr(0, equals) + " <value>)";
            return false;
        }
        if (asksForPassword(args, i)) {
            parsed.options[name] = "-";
            if (i + 1 < args.size() && args[i + 1] == "-") ++i;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        if (name == "tag") parsed.tags.push_back(args[++i]);
        else parsed.options[name] = args[++i];
    }
    return true;
}

// The terminal's settings from before the password prompt turned echo off,
// for the signal handlers to put back: a Ctrl+C (or a TERM or HUP) at the
// prompt must not leave the person's terminal showing nothing they type.
// Global because a signal handler can reach nothing else.
termios gTerminalBeforePrompt{};
volatile sig_atomic_t gTerminalSilenced = 0;

extern "C" void restoreTerminalThenEnd(int signal) {
    if (gTerminalSilenced) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminalBeforePrompt);
        // The shell's next prompt on a line of its own.
        [[maybe_unused]] const auto n = ::write(STDERR_FILENO, "\n", 1);
    }
    // The handler was reset on entry: the signal, raised again, ends the tool
    // as it would have, once this returns, and the shell sees why.
    ::raise(signal);
}

// Echo off on standard input for its life; the terminal is put back as it
// was when it ends, and by a signal that ends the tool before then.
class SilentTerminal {
public:
    SilentTerminal() {
        if (::tcgetattr(STDIN_FILENO, &gTerminalBeforePrompt) != 0) return;
        struct sigaction action {};
        action.sa_handler = restoreTerminalThenEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], nullptr, &previous_[i]);
            // A signal the tool was started to ignore stays ignored.
            if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
        }
        // Marked before echo goes off: a signal in between restores a
        // terminal that was never changed, which is harmless.
        gTerminalSilenced = 1;
        termios silent = gTerminalBeforePrompt;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        active_ = true;
    }
    ~SilentTerminal() {
        if (!active_) return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminalBeforePrompt);
        gTerminalSilenced = 0;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)] {};
    bool active_ = false;
};

// The password from the terminal with echo off, or the first line of
// standard input when it is not a terminal; none when nothing was given.
std::optional<std::string> readPassword(std::ostream& err) {
    std::string line;
    if (::isatty(STDIN_FILENO)) {
        {
            SilentTerminal silent;
            err << "Password: " << std::flush;
            std::getline(std::cin, line);
        }
        err << "\n";
    } else {
        std::getline(std::cin, line);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

int fail(std::ostream& err, int code, const std::string& message) {
    err << "pelmora-cli: " << message << "\n";
    return code;
}

int connectionFailure(std::ostream& err, const ConnectionError& e) {
    switch (e.kind()) {
    case ConnectionError::Kind::notRunning: return fail(err, kNotRunning, e.what());
    case ConnectionError::Kind::locked: return fail(err, kLocked, e.what());
    case ConnectionError::Kind::busy:
    case ConnectionError::Kind::protocol: break;
    }
    return fail(err, kFailed, e.what());
}

// Answers the reply, or reports its error and sets the exit code.
std::optional<json> checked(const json& reply, std::ostream& err, int& code) {
    if (reply.value("type", "") != "error") return reply;
    const auto kind = reply.value("error", "failed");
    code = kind == "denied" ? kDenied : kFailed;
    err << "pelmora-cli: " << reply.value("message", kind) << "\n";
    return std::nullopt;
}

std::string text(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// A stored text as a terminal may show it: the C0 and C1 controls, DEL, the
// bidi controls and the line and paragraph separators as escapes, and bytes
// that are not UTF-8 as \xNN, so a title cannot move the cursor, set the
// window title or reorder what is shown. keepLines leaves line breaks and
// tabs as they are (a note printed alone).
std::string forTerminal(const std::string& s, bool keepLines) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto byteEscape = [](unsigned char c) { return std::string("\\x") + hex[c >> 4] + hex[c & 15]; };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 || c == 0x7f) && !(keepLines && (c == '\n' || c == '\t'))) out += byteEscape(c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        std::uint32_t code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0f : c & 0x1f;
        bool valid = length > 1 && c >= 0xc2 && c <= 0xf4 && i + length <= s.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            valid = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        valid = valid && !(length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) &&
                !(length == 4 && (code < 0x10000 || code > 0x10ffff));
        if (!valid) {
            out += byteEscape(c);
            ++i;
            continue;
        }
        const bool control = (code >= 0x80 && code <= 0x9f) || code == 0x61c || code == 0x200e || code == 0x200f ||
                             (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) ||
                             code == 0x2028 || code == 0x2029;
        if (control) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(s, i, length);
        }
        i += length;
    }
    return out;
}

// The item's field, as `get --field` prints it; none when it has no such field.
std::optional<std::string> fieldOf(const json& item, const std::string& name) {
    const auto& fields = item["fields"];
    if (name == "title" || name == "id") return text(item[name]);
    if (name == "url" && fields.contains("urls") && !fields["urls"].empty()) return text(fields["urls"][0]);
    if (fields.contains(name)) return text(fields[name]);
    return std::nullopt;
}

int itemCommand(const std::string& command, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
    Parsed p;
    std::string error;
    std::vector<std::string> known;
    if (command == "get") known = {"field"};
    if (command == "create") known = {"kind", "username", "password", "url", "notes", "tag"};
    if (command == "edit") known = {"title", "username", "password", "url", "notes", "tag"};
    if (!parse(args, 1, known, p, error)) return fail(err, kUsage, error);
    if (p.options.count("password") && p.options["password"] == "-") {
        auto typed = readPassword(err);
        if (!typed) return fail(err, kUsage, "no password was given");
        p.options["password"] = std::move(*typed);
    }

    json request{{"id", 1}, {"type", command}};
    if (command == "list") {
        std::string query;
        for (const auto& w : p.positional) query += (query.empty() ? "" : " ") + w;
        request["query"] = query;
    } else {
        if (p.positional.size() != 1) return fail(err, kUsage, command + " takes one item (quote a title with spaces)");
        if (command == "create") {
            json fields{{"title", p.positional[0]}};
            for (const auto& [k, v] : p.options) fields[k] = v;
            if (!p.tags.empty()) fields["tags"] = p.tags;
            request["fields"] = fields;
        } else {
            request["item"] = p.positional[0];
            if (command == "edit") {
                json fields = json::object();
                for (const auto& [k, v] : p.options) fields[k] = v;
                if (!p.tags.empty()) fields["tags"] = p.tags;
                if (fields.empty()) return fail(err, kUsage, "edit needs at least one field to change");
                request["fields"] = fields;
            }
        }
    }

    const bool write = command == "create" || command == "edit" || command == "delete";
    // Raw for a pipe; escaped for a terminal, which would act on controls.
    const bool terminal = &out == &std::cout && ::isatty(STDOUT_FILENO);
    const auto shown = [terminal](const std::string& s, bool keepLines = false) {
        return terminal ? forTerminal(s, keepLines) : s;
    };
    try {
        auto connection = CoreConnection::open(defaultSocketPath(), {{"type", "hello"}, {"version", kProtocolVersion}});
        if (write) err << "Waiting for you to allow this in Pelmora…\n" << std::flush;
        // The user answers in the app, where an unanswered request expires
        // after two minutes; the tool waits a little longer than that.
        const auto reply = connection.request(request, write ? std::chrono::milliseconds(150'000)
                                                             : std::chrono::milliseconds(10'000));
        int code = kOk;
        const auto ok = checked(reply, err, code);
        if (!ok) return code;
        if (command == "list") {
            for (const auto& item : (*ok)["items"]) {
                out << shown(text(item["id"])) << "\t" << shown(text(item["title"])) << "\t"
                    << shown(item.value("username", "")) << "\n";
            }
        } else if (command == "get") {
            const auto& item = (*ok)["item"];
            const auto& fields = item["fields"];
            if (p.options.count("field")) {
                const auto& name = p.options["field"];
                const auto value = fieldOf(item, name);
                if (!value) return fail(err, kFailed, "the item has no field \"" + name + "\"");
                out << shown(*value, true) << "\n";
            } else {
                out << "id: " << shown(text(item["id"])) << "\ntitle: " << shown(text(item["title"])) << "\nkind: "
                    << shown(text(item["kind"])) << "\n";
                for (const auto& [name, value] : fields.items()) out << shown(name) << ": " << shown(text(value)) << "\n";
            }
        } else if (command == "delete") {
            out << "Deleted " << text((*ok)["deleted"]) << " (moved to the trash)\n";
        } else {
            out << (command == "create" ? "Created " : "Changed ") << text((*ok)["item"]["id"]) << "\n";
        }
        return kOk;
    } catch (const ConnectionError& e) {
        if (write && e.kind() == ConnectionError::Kind::locked) {
            return fail(err, kLocked, "Pelmora locked before the write was allowed; nothing changed");
        }
        return connectionFailure(err, e);
    }
}

int installCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto& command = args[0];
    ExtensionIds ids;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool chromium = args[i] == "--chrome-extension-id";
        const bool firefox = args[i] == "--firefox-extension-id";
        if (command != "install-native-host" || (!chromium && !firefox)) {
            return fail(err, kUsage, "unknown argument " + args[i]);
        }
        if (i + 1 >= args.size()) return fail(err, kUsage, args[i] + " needs a value");
        (chromium ? ids.chromium : ids.firefox).push_back(args[++i]);
    }
    if (ids.chromium.empty() && ids.firefox.empty()) ids = builtInExtensionIds();
    try {
        const auto dirs = userDirsFromEnvironment();
        // Each file is reported once it is in place, and only then.
        if (command == "install-native-host") {
            installNativeHost(selfPath(), dirs, ids, [&](const std::filesystem::path& file) {
                out << wire::reason<wire::R::toolWrote>(file.string()).text() << "\n" << std::flush;
            });
        } else {
            const auto file = installMcpHost(selfPath(), dirs);
            out << wire::reason<wire::R::toolWroteRestartAssistant>(file.string()).text() << "\n";
        }
        return kOk;
    } catch (const InstallError& e) {
        return fail(err, kFailed, e.what());
    }
}

constexpr const char* kCommands = "list get create edit delete run install-native-host install-mcp-host native-host mcp completions help";

// The options each command takes, for the completion scripts.
const std::vector<std::pair<std::string, std::string>>& commandOptions() {
    static const std::vector<std::pair<std::string, std::string>> options = {
        {"get", "--field"},
        {"create", "--kind --username --password --url --notes --tag"},
        {"edit", "--title --username --password --url --notes --tag"},
        {"run", "--field --env"},
        {"completions", "bash zsh fish"},
    };
    return options;
}

int completionsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string shell = args.size() == 2 ? args[1] : "";
    if (shell == "bash") {
        out << "# bash completion for pelmora\n_pelmora() {\n"
               "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" words=\"\"\n"
               "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
               "        words=\"" << kCommands << "\"\n"
               "    else\n"
               "        case \"${COMP_WORDS[1]}\" in\n";
        for (const auto& [command, options] : commandOptions()) {
            out << "            " << command << ") words=\"" << options << "\" ;;\n";
        }
        out << "        esac\n    fi\n"
               "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n}\n"
               "complete -F _pelmora pelmora pelmora-cli\n";
        return kOk;
    }
    if (shell == "zsh") {
        out << "#compdef pelmora pelmora-cli\n_pelmora() {\n"
               "    if (( CURRENT == 2 )); then\n"
               "        compadd -- " << kCommands << "\n"
               "        return\n    fi\n"
               "    case \"${words[2]}\" in\n";
        for (const auto& [command, options] : commandOptions()) {
            out << "        " << command << ") compadd -- " << options << " ;;\n";
        }
        out << "    esac\n}\n_pelmora \"$@\"\n";
        return kOk;
    }
    if (shell == "fish") {
        out << "# fish completion for pelmora\n";
        for (const char* name : {"pelmora", "pelmora-cli"}) {
            out << "complete -c " << name << " -f -n __fish_use_subcommand -a \"" << kCommands << "\"\n";
            for (const auto& [command, options] : commandOptions()) {
                out << "complete -c " << name << " -f -n \"__fish_seen_subcommand_from " << command << "\" -a \""
                    << options << "\"\n";
            }
        }
        return kOk;
    }
    return fail(err, kUsage, "completions takes one of bash, zsh or fish");
}

bool isVariableName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Names the dynamic loader, the C library or a shell read to decide what
// runs and what it prints: a secret in one of them could be executed, or
// printed in an error (the loader names a preload it cannot open).
bool changesHowProgramsRun(const std::string& name) {
    static constexpr const char* kPrefixes[] = {"LD_", "DYLD_", "MALLOC_", "BASH_FUNC_"};
    static constexpr const char* kNames[] = {"GCONV_PATH", "GLIBC_TUNABLES", "LOCPATH",    "NLSPATH",  "HOSTALIASES",
                                             "RES_OPTIONS", "LOCALDOMAIN",   "TZDIR",      "BASH_ENV", "ENV",
                                             "SHELLOPTS",  "BASHOPTS",       "PS4",        "PROMPT_COMMAND",
                                             "IFS",        "CDPATH",         "PATH",       "TMPDIR",   "PYTHONSTARTUP",
                                             "PERL5OPT",   "NODE_OPTIONS",   "RUBYOPT"};
    for (const char* prefix : kPrefixes) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// run <item> [--field f] [--env VAR] -- command...: the secret travels in the
// environment only, and the tool becomes the command, so its exit code is
// the command's own.
int runWithSecret(const std::vector<std::string>& args, std::ostream& err) {
    const auto dashes = std::find(args.begin(), args.end(), "--");
    if (dashes == args.end() || dashes + 1 == args.end()) {
        return fail(err, kUsage, "run needs the command after --, as in: run <item> -- <command> [args]");
    }
    Parsed p;
    std::string error;
    if (!parse(std::vector<std::string>(args.begin(), dashes), 1, {"field", "env"}, p, error)) {
        return fail(err, kUsage, error);
    }
    if (p.positional.size() != 1) return fail(err, kUsage, "run takes one item (quote a title with spaces)");
    const std::string field = p.options.count("field") ? p.options["field"] : "password";
    const std::string variable = p.options.count("env") ? p.options["env"] : "PELMORA_SECRET";
    if (!isVariableName(variable)) return fail(err, kUsage, "\"" + variable + "\" is not an environment variable name");
    if (changesHowProgramsRun(variable)) {
        return fail(err, kUsage, variable + " changes how programs are loaded or run (the secret could be printed or "
                                            "run); choose another name");
    }
    std::optional<std::string> secret;
    try {
        auto connection = CoreConnection::open(defaultSocketPath(), {{"type", "hello"}, {"version", kProtocolVersion}});
        const auto reply = connection.request({{"id", 1}, {"type", "get"}, {"item", p.positional[0]}});
        int code = kOk;
        const auto ok = checked(reply, err, code);
        if (!ok) return code;
        secret = fieldOf((*ok)["item"], field);
    } catch (const ConnectionError& e) {
        return connectionFailure(err, e);
    }
    if (!secret) return fail(err, kFailed, "the item has no field \"" + field + "\"");
    if (::setenv(variable.c_str(), secret->c_str(), 1) != 0) return fail(err, kFailed, "cannot set " + variable);
    std::vector<std::string> command(dashes + 1, args.end());
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    err << std::flush;
    ::execvp(argv[0], argv.data());
    const int why = errno;
    return fail(err, 127, "cannot run " + command[0] + ": " + std::strerror(why));
}

}  // namespace

std::vector<std::size_t> secretArguments(const std::vector<std::string>& args) {
    std::vector<std::size_t> found;
    if (args.empty() || (args[0] != "create" && args[0] != "edit")) return found;
    // Walks the options as parse() does, so a value is never taken for a name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) != 0 || args[i] == "--") continue;
        if (asksForPassword(args, i)) continue;
        if (i + 1 < args.size()) {
            if (args[i] == "--password") found.push_back(i + 1);
            ++i;
        }
    }
    return found;
}

bool servesBrowser(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const auto& command = args[0];
    // How browsers start a native-messaging host: Chrome with the
    // extension's origin, Firefox with its manifest's path and the id.
    if (command.rfind("chrome-extension://", 0) == 0) return true;
    if (args.size() == 2 && command.size() > 5 && command.ends_with(".json")) return true;
    return command == "native-host";
}

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsageText;
        return kUsage;
    }
    const auto& command = args[0];
    if (servesBrowser(args)) {
        const bool firefox = command.ends_with(".json");
        return runNativeHost(STDIN_FILENO, STDOUT_FILENO, defaultSocketPathOrEmpty(), firefox ? "firefox" : "chrome");
    }
    if (command == "mcp") {
        McpServer server(
            [] {
                return CoreConnection::open(defaultSocketPath(), {{"type", "hello"},
                                                                  {"version", kProtocolVersion},
                                                                  {"role", "assistant"}});
            },
            PELMORA_VERSION);
        return runMcp(std::cin, std::cout, server);
    }
    if (command == "install-native-host" || command == "install-mcp-host") return installCommand(args, out, err);
    if (command == "completions") return completionsCommand(args, out, err);
    if (command == "run") return runWithSecret(args, err);
    if (command == "list" || command == "get" || command == "create" || command == "edit" || command == "delete") {
        return itemCommand(command, args, out, err);
    }
    if (command == "--help" || command == "help" || command == "-h") {
        out << kUsageText;
        return kOk;
    }
    if (command == "--version") {
        out << "pelmora-cli " << PELMORA_VERSION << "\n";
        return kOk;
    }
    err << "pelmora-cli: unknown command \"" << command << "\"\n\n" << kUsageText;
    return kUsage;
}

}  // namespace pelmora::cli
