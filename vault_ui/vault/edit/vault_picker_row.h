#pragma once

#include "vault_ui/utils/tap_row.h"

#include <QString>

#include <functional>

namespace pelmora::ui {

// The "Save to" row of a new item: shield, "Save to", the vault's name,
// then a chevron. A tap asks the host to offer the vaults.
class VaultPickerRow : public TapRow {
public:
    VaultPickerRow(QString name, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    QString name_;
};

} // namespace pelmora::ui
