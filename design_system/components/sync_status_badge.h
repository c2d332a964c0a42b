#pragma once

#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/tones.h"

#include <optional>

namespace pelmora {

class OuterDecorationEffect;

// A glowing dot and a short label telling the vault's sync state; the detail
// follows "· " only in the synced state.
class SyncStatusBadge : public ThemedWidget {
    Q_OBJECT
public:
    SyncStatusBadge(SyncState state, QString label, std::optional<QString> detail = std::nullopt,
                    QWidget* parent = nullptr);

    bool showsDetail() const { return state_ == SyncState::synced && detail_.has_value(); }
    SyncState state() const { return state_; }
    const QString& label() const { return label_; }
    QColor dotColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void themeChanged() override;

private:
    void refreshGlow();

    SyncState state_;
    QString label_;
    std::optional<QString> detail_;
    OuterDecorationEffect* glow_;
};

} // namespace pelmora
