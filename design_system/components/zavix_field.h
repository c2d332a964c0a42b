#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelmora {

class ZavixLabel;

// A label above a control and an optional explanatory line below it.
class ZavixField : public QWidget {
    Q_OBJECT
public:
    ZavixField(QString label, QWidget* child, std::optional<QString> description = std::nullopt,
               QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    ZavixLabel* labelWidget() const { return label_; }
    ZavixLabel* descriptionWidget() const { return description_; }

private:
    QWidget* child_;
    ZavixLabel* label_;
    ZavixLabel* description_ = nullptr;
};

} // namespace pelmora
