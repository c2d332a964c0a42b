// A copy of a secret text for a callback or a task that may outlive the
// holders that wipe it (a timer cancelled keeps its callback until its time,
// a request keeps its arguments until the answer). Whichever copy goes last
// wipes the buffer, so the text never depends on the order they go in.
#pragma once

#include "platform/memory/wipe_text.h"

#include <QString>

#include <utility>

namespace pelmora {

class SecretCopy {
public:
    SecretCopy() = default;
    explicit SecretCopy(QString text) : text_(std::move(text)) {}
    SecretCopy(const SecretCopy&) = default;
    SecretCopy(SecretCopy&& other) noexcept : text_(std::exchange(other.text_, QString())) {}
    // The text replaced goes with `other`, which wipes it if it was the last.
    SecretCopy& operator=(SecretCopy other) noexcept
    {
        text_.swap(other.text_);
        return *this;
    }
    ~SecretCopy() { wipeString(text_); }

    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace pelmora
