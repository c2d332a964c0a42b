#pragma once

#include <QTextBrowser>

namespace pelmora::ui {

// An item's notes as Markdown: selectable text drawn from our own document
// model. Links come back here and open through the note link rules; images
// show as their alternative text and nothing is ever loaded.
class NotesView : public QTextBrowser {
    Q_OBJECT
public:
    explicit NotesView(QString markdown, QWidget* parent = nullptr);

    // The targets of the links, in the order they appear.
    const QStringList& linkTargets() const { return links_; }
    // What a tap on the index-th link does.
    void openLink(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();

    QString markdown_;
    QStringList links_;
    bool dark_ = false;
};

} // namespace pelmora::ui
