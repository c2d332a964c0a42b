// Overwrites a text's storage before it is let go. A QString or QByteArray
// keeps every character on the heap, however short, and freeing it leaves
// the characters where they were.
#pragma once

#include <QByteArray>
#include <QString>

#include <string.h>

namespace pelmora {

// Wipes the whole buffer (earlier, longer contents too) when this is its only
// holder, then empties the text. A shared text is left to its last holder; a
// literal's text is no one's secret and is never written.
inline void wipeString(QString& text)
{
    if (text.isDetached() && text.capacity() > 0)
        ::explicit_bzero(text.data(), std::size_t(text.capacity()) * sizeof(QChar));
    text.clear();
}

inline void wipeBytes(QByteArray& bytes)
{
    if (bytes.isDetached() && bytes.capacity() > 0)
        ::explicit_bzero(bytes.data(), std::size_t(bytes.capacity()));
    bytes.clear();
}

} // namespace pelmora
