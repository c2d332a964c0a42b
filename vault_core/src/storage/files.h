// Files and directories of the core: where they live, how they are named and
// how they are written (private modes, atomic replacement).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core::files {

// $PELMORA_DATA_DIR, else $XDG_DATA_HOME/pelmora, else ~/.local/share/pelmora.
std::filesystem::path defaultDataDirectory();

// Ids that may name a file: ^[A-Za-z0-9_-]{1,64}$. Checked before any path is built.
bool isValidId(std::string_view id);

// Creates the directory (and parents) and makes it 0700.
void ensurePrivateDirectory(const std::filesystem::path& dir);

// Writes through a temporary file in the same directory (0600), fsyncs it,
// renames it over the target and fsyncs the directory.
void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Creates an empty file with mode 0600 when it does not exist yet.
void touchPrivateFile(const std::filesystem::path& path);

// The whole file, or none when it does not exist. Throws CoreError::io otherwise.
std::optional<std::string> readFile(const std::filesystem::path& path);

void removeIfExists(const std::filesystem::path& path);

std::string toBase64(std::string_view bytes);
// Throws CoreError::corrupted(what) on malformed input.
std::string fromBase64(std::string_view text, const std::string& what);

std::string toHex(std::string_view bytes);

} // namespace pelmora::core::files
