// Test-only: a planted password handed to a screen, and what is left of it
// in this process's memory once the screen is gone.
#pragma once

#include "vault_core/tests/memory_scan.h"

#include <QString>

#include <string.h>

#include <string>

namespace pelmora::ui::testing {

// The planted value as text; the caller wipes it once handed on.
inline QString plantedText(const core::testing::Planted& planted)
{
    std::string utf8 = planted.plain();
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    ::explicit_bzero(utf8.data(), utf8.size());
    return text;
}

// Where the value is still found, as UTF-8 or UTF-16; empty when nowhere.
inline std::string whereLeft(const core::testing::Planted& planted)
{
    std::string where;
    for (const std::string& hit : core::testing::findInWritableMemory({planted, core::testing::asUtf16(planted)}))
        where += "\n  " + hit;
    return where;
}

} // namespace pelmora::ui::testing
