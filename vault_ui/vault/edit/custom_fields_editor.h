#pragma once

#include "vault_ui/vault/edit/item_edit_state.h"

#include "design_system/components/zavix_icon_button.h"
#include "design_system/theme/themed_widget.h"

#include <QList>
#include <QPointer>
#include <QPoint>

namespace pelmora {
class ZavixTextController;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

// One custom-field row's live state: its two texts, type and mask.
struct EditableCustomField {
    ZavixTextController* label;
    ZavixTextController* value;
    CustomFieldType type = CustomFieldType::text;
    bool masked = false;
};

// A custom-field row's delete cross: in the danger colour, half faded until
// the pointer is over its row, fading in and out with it.
class CustomFieldDeleteButton : public ZavixIconButton {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 120;
    static constexpr qreal kRestingOpacity = 0.5;

    CustomFieldDeleteButton(std::function<void()> onPressed, QWidget* row);
    // 1 while the row is hovered, kRestingOpacity otherwise, between the two while it fades.
    qreal rowFade() const { return fade_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QColor glyphColour(const ZavixIconButtonColors& colours) const override;

private:
    qreal fade_ = kRestingOpacity;
    class QVariantAnimation* anim_;
};

// The editor's custom fields: one row per field with its grip, name, type
// chip and value; rows are added, retyped, removed and dragged into order.
// Holds the rows' texts itself; the host reads them with fields() when it
// needs them, so no second copy of a secret value lives on the page. Hidden
// while it holds no row.
class CustomFieldsEditor : public ThemedWidget {
public:
    explicit CustomFieldsEditor(rx::Container& container, QWidget* parent = nullptr);
    ~CustomFieldsEditor() override;

    // The rows as typed, in order.
    QList<CustomFieldDraft> fields() const;
    // Replaces every row; shown in the language of the window it stands in.
    void setFields(const QList<CustomFieldDraft>& fields);

    const QList<EditableCustomField>& rows() const { return rows_; }
    void addField();
    void removeField(int index);
    void setFieldType(int index, CustomFieldType type);
    // The type menu of a row, anchored to its type chip.
    void openTypeMenu(int index);
    // Moves a row to the gap before `to` (rows().size() for the end).
    void moveField(int from, int to);
    // A drag by a row's handle, reported with the pointer's position.
    void dragField(int from, QPoint globalPos, bool released);

private:
    void rebuild();
    EditableCustomField makeRow(const CustomFieldDraft& draft);
    void releaseRow(EditableCustomField& row);

    rx::Container& container_;
    QList<EditableCustomField> rows_;
    QList<QPointer<QWidget>> typeChips_;  // one per row, for the type menu's anchor
    QWidget* dropLine_ = nullptr;         // where a dragged row would land
};

} // namespace pelmora::ui
