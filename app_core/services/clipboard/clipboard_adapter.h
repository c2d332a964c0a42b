#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelmora {

// The host channel that puts a secret on the clipboard marked as one.
inline constexpr const char* kSecureClipboardChannel = "cn.lumotek.pelmora.secure_clipboard";

// The system clipboard as the clipboard service sees it.
class ClipboardAdapter {
public:
    virtual ~ClipboardAdapter() = default;
    // concealed: ask the host to mark the text as a secret (falling back to a
    // plain write when it cannot); an empty text is always written plainly.
    virtual QCoro::Task<void> setText(QString text, bool concealed) = 0;
    // The clipboard's plain text, none when it holds no text.
    virtual QCoro::Task<std::optional<QString>> getText() = 0;
};

// A clipboard kept in memory: the default until the entry point installs the
// system clipboard, and a fixture for tests.
class MemoryClipboardAdapter final : public ClipboardAdapter {
public:
    QCoro::Task<void> setText(QString text, bool concealed) override
    {
        text_ = std::move(text);
        concealed_ = concealed && !text_->isEmpty();
        co_return;
    }
    QCoro::Task<std::optional<QString>> getText() override
    {
        // A copy: QCoro moves from a co_returned lvalue that is not a local.
        std::optional<QString> copy = text_;
        co_return copy;
    }

    const std::optional<QString>& text() const { return text_; }
    bool concealed() const { return concealed_; }
    // Another program replaced the content.
    void replaceExternally(std::optional<QString> text)
    {
        text_ = std::move(text);
        concealed_ = false;
    }

private:
    std::optional<QString> text_;
    bool concealed_ = false;
};

} // namespace pelmora
