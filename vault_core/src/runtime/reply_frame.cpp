/*
 * Turns an outcome into a byte string whose first byte tells the kinds apart: 0 for success, 1 for
 * a CoreError, 3 for a panic. A success payload follows raw and runs to the end of the frame,
 * while errors and panics are built from fixed-width integers and length-prefixed strings.
 */
#include "runtime/reply_frame.h"

#include <cstdint>

namespace pelmora::core {

namespace {

void putU32(std::string& out, std::uint32_t v)
{
    // Shifting puts the low byte first whatever the host's byte order: 258 goes out as 02 01 00
    // 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putString(std::string& out, std::string_view s)
{
    putU32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

} // namespace

std::string frameSuccess(std::string_view payload)
{
    std::string out;
    out.reserve(payload.size() + 1);
    out.push_back('\0');
    out.append(payload);
    return out;
}

std::string frameError(const CoreError& e)
{
    using K = CoreError::Kind;
    std::string out(1, '\1');
    switch (e.kind()) {
    case K::NotUnlocked: putU32(out, 0); break;
    case K::InvalidCredentials: putU32(out, 1); break;
    case K::NotFound: putU32(out, 2); break;
    case K::AlreadyExists: putU32(out, 3); break;
    case K::UnsupportedSchema:
        putU32(out, 4);
        // Only two bytes here, low one first, unlike the four-byte numbers around them, so a
        // reader must not expect a full putU32 field.
        out.push_back(static_cast<char>(e.schemaVersion() & 0xff));
        out.push_back(static_cast<char>(e.schemaVersion() >> 8));
        break;
    case K::VersionConflict:
        putU32(out, 5);
        putU32(out, e.stored());
        putU32(out, e.expected());
        break;
    case K::Corrupted: putU32(out, 6); putString(out, e.what()); break;
    case K::SyncConflict: putU32(out, 7); break;
    case K::InvalidInput: putU32(out, 8); putString(out, e.what()); break;
    case K::Io: putU32(out, 9); putString(out, e.what()); break;
    case K::Internal: putU32(out, 10); putString(out, e.what()); break;
    }
    return out;
}

std::string framePanic(std::string_view message)
{
    std::string out(1, '\3');
    putString(out, message);
    return out;
}

} // namespace pelmora::core
