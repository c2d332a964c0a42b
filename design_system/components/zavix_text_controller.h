#pragma once

#include <QObject>
#include <QString>

namespace pelmora {

// The text of an input, shared between a screen and the input that edits it.
class ZavixTextController : public QObject {
    Q_OBJECT
public:
    explicit ZavixTextController(QString text = {}, QObject* parent = nullptr);
    // The text may be a secret: a text this controller is the last to hold
    // is wiped when replaced and when the controller goes.
    ~ZavixTextController() override;

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void clear() { setText(QString()); }

signals:
    void textChanged(const QString& text);
    // Something other than the text changed how the text is drawn.
    void appearanceChanged();

private:
    QString text_;
};

} // namespace pelmora
