#pragma once

#include "app_core/models/vault_item.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace pelmora {
class ZavixButton;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

// The versions of an item that lost a sync on another device: one card each,
// to adopt or discard. Takes no space while there are none.
class ConflictSection : public QWidget {
    Q_OBJECT
public:
    ConflictSection(rx::Container& container, QString itemId, QWidget* parent = nullptr);
    ~ConflictSection() override;

    const std::vector<qint64>& versions() const { return versions_; }
    bool isLoaded(qint64 version) const
    {
        const auto found = loaded_.constFind(version);
        return found != loaded_.cend() && found->has_value();
    }
    bool isBusy() const { return busy_; }
    // The buttons of the index-th card.
    ZavixButton* adoptButton(int index) const;
    ZavixButton* discardButton(int index) const;

    void reload();
    void adopt(qint64 version);
    void discard(qint64 version);

signals:
    // After every list or card change (tests and the panel's layout).
    void changed();

private:
    QCoro::Task<void> load();
    void present();

    rx::Container& container_;
    QString itemId_;
    std::vector<qint64> versions_;
    QMap<qint64, std::optional<VaultItem>> loaded_;
    bool busy_ = false;
    int loadGeneration_ = 0;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    std::vector<std::pair<ZavixButton*, ZavixButton*>> buttons_;
};

} // namespace pelmora::ui
