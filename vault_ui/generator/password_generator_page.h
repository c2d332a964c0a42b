#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QList>
#include <QStringList>

#include <memory>

class QVBoxLayout;

namespace pelmora::ui {

class KeptColumn;
class PasswordGeneratorPanel;

// The recently-copied list: the text moves to the front, once; at most five.
inline constexpr int kRecentCopiesMax = 5;
void pushRecentCopy(QStringList& list, const QString& text);

// The generator screen: the panel and the passwords copied from it, held in
// memory only and wiped when the page goes.
class PasswordGeneratorPage : public ThemedWidget {
    Q_OBJECT
public:
    explicit PasswordGeneratorPage(rx::Container& container, QWidget* parent = nullptr);
    ~PasswordGeneratorPage() override;

    // Built when the page is first shown.
    PasswordGeneratorPanel* panel() const { return panel_; }
    const QStringList& recentlyCopied() const { return recent_; }
    // Copies through the sensitive-copy helper, then records the text.
    void copy(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    void rememberCopy(const QString& text);
    void showRecent();

    rx::Container& container_;
    PasswordGeneratorPanel* panel_ = nullptr;
    QWidget* recentBox_ = nullptr;
    QVBoxLayout* recentLayout_ = nullptr;
    std::unique_ptr<KeptColumn> recentRows_;
    QStringList recent_;
    // The numbers the rows of recent_ are known by, in its order.
    QList<quint64> recentIds_;
    quint64 lastRecentId_ = 0;
};

} // namespace pelmora::ui
