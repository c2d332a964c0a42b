#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace pelmora {

// A site's icon when its bytes are at hand, else a coloured letter tile.
// It fetches nothing: the screen passes the bytes once it has them.
class BrandFavicon : public QWidget {
    Q_OBJECT
public:
    BrandFavicon(std::optional<QString> host, QString title, QByteArray bytes, qreal size, qreal radius,
                 QWidget* parent = nullptr);

    void setBytes(const QByteArray& bytes);
    void setTitle(const QString& title);
    void setHost(const std::optional<QString>& host);
    // The pair of colours the letter tile is drawn in.
    int pairIndex() const;
    // True while the decoded site icon is shown rather than the letter tile.
    bool showsImage() const { return !image_.isNull(); }

    static void paintPlaceholder(QPainter& painter, const QRectF& box, qreal radius,
                                 const std::optional<QString>& host, const QString& title);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> host_;
    QString title_;
    QImage image_;
    qreal size_;
    qreal radius_;
};

} // namespace pelmora
