// Overwrites a text's storage before it is let go. A QString or QByteArray
// keeps every character on the heap, however short, and freeing it leaves
// the characters where they were.
#pragma once

#include <QByteArray>
#include <QString>

#include <string.h>

#include <type_traits>

namespace pelmora {

namespace wipe_detail {

// The whole block, earlier and longer contents too: from the start of the
// allocation, which a removal at the front leaves ahead of the text.
template<class Pointer>
void wipeBlock(const Pointer& d)
{
    const qsizetype capacity = d.constAllocatedCapacity();
    if (capacity <= 0) // a literal or raw data: no one's secret, and not ours to write
        return;
    using Unit = std::remove_const_t<std::remove_pointer_t<decltype(d.data())>>;
    Unit* first = const_cast<Unit*>(d.data()) - d.freeSpaceAtBegin();
    ::explicit_bzero(static_cast<void*>(first), std::size_t(capacity) * sizeof(Unit));
}

} // namespace wipe_detail

// Wipes the buffer when this is its only holder, then empties the text. A
// shared text is left to its last holder.
inline void wipeString(QString& text)
{
    if (text.isDetached())
        wipe_detail::wipeBlock(text.data_ptr());
    text.clear();
}

inline void wipeBytes(QByteArray& bytes)
{
    if (bytes.isDetached())
        wipe_detail::wipeBlock(bytes.data_ptr());
    bytes.clear();
}

// Wipes the buffer even while others share it: only for a buffer the caller
// made itself and handed to holders that no longer need its text.
inline void wipeSharedString(QString& text)
{
    wipe_detail::wipeBlock(text.data_ptr());
    text.clear();
}

} // namespace pelmora
