/*
 * Edits a list of custom fields whose texts live in controllers, while the widgets that show them
 * are disposable. Adding, removing, retyping, masking or moving a row changes rows_ and then calls
 * rebuild(), which throws the row widgets away and makes new ones. The callbacks in those widgets
 * carry plain row indexes, so a change to the order or number of rows has to be followed by
 * rebuild() or they would act on the wrong row. Dragging runs from the grip through dragField(),
 * which shows the landing place and calls moveField() on release.
 */
#include "vault_ui/vault/edit/custom_fields_editor.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/tap_row.h"
#include "vault_ui/vault/edit/item_form_spec.h"
#include "vault_ui/vault/password_generator_popover.h"

#include "design_system/components/value_animation.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/rx/rx.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pelmora::ui {

namespace {

// The type chip: the type's glyph, then a small chevron.
struct FieldTypeChipMetrics {
    // The parts add up to the chip: the glyph spans 8 to 22 and the chevron 24 to 36, leaving 8 at
    // the right of 44. Vertically 7 + 14 + 7 and 8 + 12 + 8 both give 28, so a change to one size
    // needs its offsets changed too.
    int width = 44;
    int height = 28;
    qreal radius = 7;
    qreal glyphLeft = 8;
    qreal glyphTop = 7;
    qreal glyph = 14;
    qreal chevronLeft = 24;
    qreal chevronTop = 8;
    qreal chevron = 12;
};
constexpr FieldTypeChipMetrics kFieldTypeChip{};

// The chip that shows a custom field's type and opens the type menu.
class FieldTypeSwitcher : public TapRow {
public:
    FieldTypeSwitcher(CustomFieldType type, std::function<void()> onTap, QWidget* parent)
        : TapRow(std::move(onTap), parent), type_(type)
    {
        setFixedSize(kFieldTypeChip.width, kFieldTypeChip.height);
        setAccessibleName(customFieldTypeLabel(AppLocalizations::of(parent), type));
        refreshInteractive();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const FieldTypeChipMetrics& m = kFieldTypeChip;
        paintOutlinedRoundedRect(p, QRectF(rect()), m.radius, isHovered() ? s.hover : s.surface,
                                 isHovered() ? s.borderStrong : s.border);
        paintIcon(p, QRectF(m.glyphLeft, m.glyphTop, m.glyph, m.glyph), customFieldTypeSpec(type_).icon, m.glyph,
                  s.accent);
        paintIcon(p, QRectF(m.chevronLeft, m.chevronTop, m.chevron, m.chevron), ZavixIcons::chevronDown, m.chevron,
                  s.textSecondary);
    }

private:
    // Fixed for the chip's life: setFieldType() rebuilds the rows, which makes a new chip with the
    // new glyph and accessible name.
    CustomFieldType type_;
};

// The grip of a custom-field row: pressing it and moving drags the row.
class DragHandle : public ThemedWidget {
public:
    using Moved = std::function<void(int fromIndex, QPoint globalPos, bool released)>;
    DragHandle(int index, Moved moved, QWidget* parent) : ThemedWidget(parent), index_(index), moved_(std::move(moved))
    {
        setFixedSize(18, 24);
        setCursor(Qt::OpenHandCursor);
        setAccessibleName(pick(parent, u"Drag to reorder", u"拖动以排序"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, QRectF(1, 4, 16, 16), ZavixIcons::dragHandle, 16, scheme().textTertiary);
    }
    void mousePressEvent(QMouseEvent*) override { setCursor(Qt::ClosedHandCursor); }
    // Unless mouse tracking is on, Qt sends moves only while a button is held, so no pressed flag
    // is kept. The handle goes on receiving them after the pointer has left it, and the global
    // position lets the editor map them to its own coordinates.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (moved_)
            moved_(index_, e->globalPosition().toPoint(), false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        setCursor(Qt::OpenHandCursor);
        // Called through a copy, so the callable stays whole during the call even though a drop
        // rebuilds the rows and schedules this handle for deletion.
        if (auto moved = moved_)
            moved(index_, e->globalPosition().toPoint(), true);
    }

private:
    // The row's place when rebuild() made this handle; a reorder makes new handles, so it is not
    // updated.
    int index_;
    Moved moved_;
};

} // namespace

CustomFieldsEditor::CustomFieldsEditor(rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
}

CustomFieldsEditor::~CustomFieldsEditor() = default;

// The controllers are children of the editor and not of a row's box, so the texts survive
// rebuild() deleting the boxes.
EditableCustomField CustomFieldsEditor::makeRow(const CustomFieldDraft& d)
{
    return {new ZavixTextController(d.label, this), new ZavixTextController(d.value, this), d.type, d.masked};
}

// Deletion is deferred because the row's widgets still point at these controllers until they go
// themselves. The caller must drop the row from rows_ straight away, as its pointers are about to
// dangle.
void CustomFieldsEditor::releaseRow(EditableCustomField& row)
{
    row.label->deleteLater();
    row.value->deleteLater();
}

QList<CustomFieldDraft> CustomFieldsEditor::fields() const
{
    QList<CustomFieldDraft> out;
    for (const EditableCustomField& row : rows_)
        out.append({row.label->text(), row.type, row.value->text(), row.masked});
    return out;
}

// Rows are replaced without comparing old and new, so text typed since the last fields() call is
// lost unless the caller has merged it in.
void CustomFieldsEditor::setFields(const QList<CustomFieldDraft>& fields)
{
    for (EditableCustomField& row : rows_)
        releaseRow(row);
    rows_.clear();
    for (const CustomFieldDraft& d : fields)
        rows_.append(makeRow(d));
    rebuild();
}

void CustomFieldsEditor::rebuild()
{
    // Often called from a click inside one of these very widgets, so they are hidden now and
    // deleted once control is back in the event loop. The drop line is a direct child too and goes
    // with them, which is why dropLine_ is cleared below.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    // A widget takes only one layout: with the old one still in place, Qt would refuse the new
    // one.
    delete layout();
    dropLine_ = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kNoMargins);
    layout->setSpacing(kSpace12);
    setVisible(!rows_.isEmpty());
    typeChips_.clear();
    const bool zh = AppLocalizations::of(this).isZh();
    for (int i = 0; i < rows_.size(); ++i) {
        EditableCustomField& row = rows_[i];
        const CustomFieldTypeSpec& spec = customFieldTypeSpec(row.type);
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("customField"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(kNoMargins);
        column->setSpacing(kSpace4);
        auto* line = new QHBoxLayout;
        line->setSpacing(kSpace6);
        line->addWidget(new DragHandle(
            i, [this](int from, QPoint global, bool released) { dragField(from, global, released); }, box));
        auto* label = new QLineEdit(row.label->text(), box);
        label->setFrame(false);
        label->setFont(zavixFont(ZavixTextSize::caption, 600));
        label->setPlaceholderText(pick(this, QStringLiteral("Field name"), QStringLiteral("字段名")));
        label->setAttribute(Qt::WA_TranslucentBackground);
        ZavixTextController* labelText = row.label;
        // The text flows one way, from the line edit to the controller; a change made to the
        // controller elsewhere shows only after the next rebuild(). With the controller as context
        // object, the connection ends when the row is released.
        connect(label, &QLineEdit::textEdited, labelText, [labelText](const QString& t) { labelText->setText(t); });
        line->addWidget(label, 1);
        auto* switcher = new FieldTypeSwitcher(row.type, [this, i] { openTypeMenu(i); }, box);
        typeChips_.append(switcher);
        line->addWidget(switcher);
        line->addWidget(new CustomFieldDeleteButton([this, i] { removeField(i); }, box));
        column->addLayout(line);

        ZavixInputOptions o;
        o.controller = row.value;
        o.hint = spec.placeholder.in(zh);
        o.prefixIcon = spec.icon;
        o.monospace = spec.monospace;
        // A row keeps its masked flag through a type that cannot be masked: its text shows plainly
        // there, and is hidden again on a return to a maskable type.
        o.obscure = spec.maskable && row.masked;
        if (spec.multiline) {
            o.minLines = 2;
            o.maxLines = 4;
            o.keyboardType = ZavixKeyboardType::multiline;
        }
        if (row.type == CustomFieldType::email)
            o.keyboardType = ZavixKeyboardType::email;
        if (row.type == CustomFieldType::url)
            o.keyboardType = ZavixKeyboardType::url;
        if (spec.maskable) {
            auto* slot = new QWidget;
            auto* slotLine = new QHBoxLayout(slot);
            slotLine->setContentsMargins(kSpace0, kSpace0, kSpace4, kSpace0);
            slotLine->setSpacing(kSpace0);
            if (row.type == CustomFieldType::password) {
                ZavixTextController* value = row.value;
                auto* generator = new PasswordGeneratorPopover(
                    container_, [value] { return value->text(); }, [value](const QString& t) { value->setText(t); },
                    slot);
                // A copy of the flag is enough, since toggling the mask rebuilds the row and its
                // generator.
                generator->setFieldMasked([masked = row.masked] { return masked; });
                slotLine->addWidget(generator);
            }
            slotLine->addWidget(new ZavixIconButton(row.masked ? ZavixIcons::eye : ZavixIcons::eyeOff,
                                                    [this, i] {
                                                        rows_[i].masked = !rows_[i].masked;
                                                        rebuild();
                                                    },
                                                    row.masked ? pick(this, QStringLiteral("Show"), QStringLiteral("显示"))
                                                               : pick(this, QStringLiteral("Hide"), QStringLiteral("隐藏")),
                                                    28, false, slot));
            o.suffix = slot;
        }
        column->addWidget(new ZavixInput(o, box));
        layout->addWidget(box);
    }
}

CustomFieldDeleteButton::CustomFieldDeleteButton(std::function<void()> onPressed, QWidget* row)
    // A 14 cross on a 24 square.
    : ZavixIconButton(ZavixIcons::close, std::move(onPressed), pick(row, QStringLiteral("Delete"), QStringLiteral("删除")),
                      24, false, row)
{
    anim_ = makeAnim(this, kFadeMs, QEasingCurve::OutCubic, [this](qreal v) {
        fade_ = v;
        update();
    });
    // The button itself sees only the pointer entering its own square, so it watches the whole row
    // for Enter and Leave.
    row->installEventFilter(this);
}

bool CustomFieldDeleteButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        animateTo(anim_, fade_, event->type() == QEvent::Enter ? 1.0 : kRestingOpacity);
    return ZavixIconButton::eventFilter(watched, event);
}

QColor CustomFieldDeleteButton::glyphColour(const ZavixIconButtonColors&) const
{
    QColor c = scheme().danger;
    // Multiplied and not set, so a theme colour that is already translucent keeps its share: 0.8
    // at rest becomes 0.4.
    c.setAlphaF(c.alphaF() * float(fade_));
    return c;
}

void CustomFieldsEditor::addField()
{
    rows_.append(makeRow(CustomFieldDraft{}));
    rebuild();
}

void CustomFieldsEditor::removeField(int index)
{
    if (index < 0 || index >= rows_.size())
        return;
    releaseRow(rows_[index]);
    rows_.removeAt(index);
    rebuild();
}

void CustomFieldsEditor::openTypeMenu(int index)
{
    if (index < 0 || index >= rows_.size())
        return;
    QList<AdaptiveMenuItem<CustomFieldType>> items;
    for (const CustomFieldTypeSpec& s : customFieldTypeSpecs())
        items.append({s.type, customFieldTypeLabel(AppLocalizations::of(this), s.type), s.icon});
    AdaptiveMenuOptions options;
    // Without a chip for this row the menu opens with no anchor.
    if (index < typeChips_.size())
        options.anchor = typeChips_[index];
    options.minWidth = 180;
    QPointer<CustomFieldsEditor> self(this);
    QCoro::Task<std::optional<CustomFieldType>> menu =
        showAdaptiveMenu(this, items, options, std::optional(rows_[index].type));
    // The editor may be gone or have fewer rows by the time the menu closes, so both are checked
    // again. Closing it without a choice gives no value and changes nothing.
    menu.then([self, index](std::optional<CustomFieldType> chosen) {
        if (self && chosen && index < self->rows_.size())
            self->setFieldType(index, *chosen);
    });
}

void CustomFieldsEditor::setFieldType(int index, CustomFieldType type)
{
    if (index < 0 || index >= rows_.size())
        return;
    // The mask stays as it was: a new row switched to password stays visible.
    rows_[index].type = type;
    rebuild();
}

void CustomFieldsEditor::dragField(int from, QPoint globalPos, bool released)
{
    if (!layout())
        return;
    // The gap the pointer is over: before the first row whose middle lies below it.
    QLayout* layout = this->layout();
    QList<int> middles;
    for (int i = 0; i < layout->count(); ++i)
        middles.append(layout->itemAt(i)->geometry().center().y());
    const int to = customFieldDropGap(mapFromGlobal(globalPos).y(), middles, int(rows_.size()));
    // Made on the first move of a drag and kept out of the layout, so it floats over the rows
    // without shifting the middles measured above.
    if (!dropLine_) {
        dropLine_ = new QWidget(this);
        dropLine_->setAutoFillBackground(true);
        QPalette pal = dropLine_->palette();
        pal.setColor(QPalette::Window, scheme().accent);
        dropLine_->setPalette(pal);
    }
    if (released) {
        // A drop that moves nothing causes no rebuild(), so the line has to be hidden here.
        dropLine_->hide();
        if (dropMovesRow(from, to))
            moveField(from, to);
        return;
    }
    // Above the first row the sum is negative, 0 - 6, and is held at 0 below so the line stays
    // inside the editor.
    const int lineY = to < layout->count() ? layout->itemAt(to)->geometry().top() - 6
                                           : layout->itemAt(layout->count() - 1)->geometry().bottom() + 5;
    dropLine_->setGeometry(0, std::max(0, lineY), width(), 2);
    dropLine_->show();
    dropLine_->raise();
}

void CustomFieldsEditor::moveField(int from, int to)
{
    if (from < 0 || from >= rows_.size() || to < 0 || to > rows_.size())
        return;
    // Taking the row out shifts the later gaps down by one. With rows A B C D, moving 1 to gap 3
    // becomes move(1, 2) and gives A C B D; gap 4, the end, becomes index 3, the last valid one.
    if (from < to)
        --to;
    rows_.move(from, to);
    rebuild();
}

} // namespace pelmora::ui
