#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"

#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace pelmora {
class HintCard;
class SecureField;
class ZavixButton;
class ZavixIconButton;
namespace rx {
class Container;
class WatchScope;
} // namespace rx
} // namespace pelmora

namespace pelmora::ui {

class AttachmentsSection;
class ConflictSection;
class NotesView;
class PasskeyFields;
class TotpField;

// How far the shown item has been read. Only a fully read item is judged:
// a summary has no password to judge.
enum class DetailReadState { loading, read, failed };

struct ItemDetailPanelOptions {
    bool showBack = false;
    std::function<void()> onEdit;
    std::function<void()> onBack;
    // The actions menu, anchored to the "More" button; without it the button is left out.
    std::function<void(QWidget* anchor)> onMore;
    DetailReadState readState = DetailReadState::read;
    QString readError; // shown when the read failed
};

// The read-only view of one item of any kind: a top bar, the header, the
// fields as copyable rows, the notes, the security verdict, pending sync
// conflicts and the dates. It changes nothing itself but the favourite.
class ItemDetailPanel : public ThemedWidget {
    Q_OBJECT
public:
    ItemDetailPanel(rx::Container& container, VaultItem item, ItemDetailPanelOptions options = {},
                    QWidget* parent = nullptr);
    ~ItemDetailPanel() override;

    const VaultItem& item() const { return item_; }
    DetailReadState readState() const { return options_.readState; }

    // The parts, for tests and the screen renderer (null when absent).
    const QList<SecureField*>& fieldRows() const { return fields_; }
    const QList<TotpField*>& oneTimeCodeRows() const { return totps_; }
    PasskeyFields* passkeyFields() const { return passkey_; }
    ConflictSection* conflictSection() const { return conflicts_; }
    AttachmentsSection* attachmentsSection() const { return attachments_; }
    NotesView* notesView() const { return notes_; }
    HintCard* securityCard() const { return security_; }
    HintCard* readErrorCard() const { return readErrorCard_; }
    QWidget* loadingPlaceholder() const { return loading_; }
    ZavixIconButton* favoriteButton() const { return favorite_; }
    ZavixIconButton* openWebsiteButton() const { return openWebsite_; }
    ZavixButton* editButton() const { return edit_; }
    ZavixIconButton* moreButton() const { return more_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Takes a change of the same fully read item whose fields, notes and
    // trash state stay as they are (a favourite, a tag, an attachment): the
    // header, verdict, attachments and dates follow it, while the scroll,
    // the field rows (strength, codes, an unlocked passkey) and the focus
    // stay. False, changing nothing, when the change needs a new panel.
    bool takeChange(const VaultItem& item, ItemDetailPanelOptions options);

    // "https://" goes in front of an address without a scheme.
    void openLink(const QString& address);
    void copyNotes();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildTopBar();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildFieldCard(QWidget* parent);
    QWidget* buildNotes(QWidget* parent);
    QWidget* buildFooter(QWidget* parent);

    rx::Container& container_;
    VaultItem item_;
    ItemDetailPanelOptions options_;
    void applyFavorite();
    bool listedWeak() const;

    QScrollArea* scroll_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* footer_ = nullptr;
    QList<SecureField*> fields_;
    QList<TotpField*> totps_;
    PasskeyFields* passkey_ = nullptr;
    ConflictSection* conflicts_ = nullptr;
    AttachmentsSection* attachments_ = nullptr;
    NotesView* notes_ = nullptr;
    HintCard* security_ = nullptr;
    HintCard* readErrorCard_ = nullptr;
    QWidget* loading_ = nullptr;
    ZavixIconButton* favorite_ = nullptr;
    ZavixIconButton* openWebsite_ = nullptr;
    ZavixButton* edit_ = nullptr;
    ZavixIconButton* more_ = nullptr;
};

// The desktop home's detail pane: the selected item's panel, read in full.
// While the read runs the summary's header shows over placeholders; a failed
// read shows its error. Neither shows a security verdict.
class ItemDetailPane : public ThemedWidget {
    Q_OBJECT
public:
    explicit ItemDetailPane(rx::Container& container, QWidget* parent = nullptr);
    ~ItemDetailPane() override;

    ItemDetailPanel* panel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    ItemDetailPanel* panel_ = nullptr;
    std::optional<VaultItem> shown_;
    DetailReadState shownState_ = DetailReadState::loading;
};

} // namespace pelmora::ui
