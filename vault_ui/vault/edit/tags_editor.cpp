/*
 * Shows a list of tags as removable badges, followed by a pill that turns into an input for a new
 * tag. The list in `tags_` is what counts: each change to it is followed by rebuild(), which
 * discards the child widgets and creates them again. Swapping the pill and the input only touches
 * the layout; typed text reaches the list through addTagText(). Adding and removing report through
 * onChanged, and only if the list really changed, while setTags() loads silently.
 */
#include "vault_ui/vault/edit/tags_editor.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/vault/edit/item_edit_state.h"

#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/wrap_layout.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QPainter>
#include <QPointer>

namespace pelmora::ui {

namespace {

// The collapsed "Add tag" pill: a plus, then the label.
struct AddTagChipMetrics {
    int height = 22;
    qreal radius = 11; // half the height
    qreal padLeft = 9;
    qreal icon = 11;
    qreal iconGap = 3;
    qreal padRight = 11;
    qreal textRightInset = 4; // the label may run into the right padding before it elides
    qreal textSize = ZavixTextSize::small;
    int textWeight = 500;
    // Here 9 + 11 + 3 = 23.
    constexpr qreal textLeft() const { return padLeft + icon + iconGap; }
};
constexpr AddTagChipMetrics kAddTagChip{};

QFont addTagFont()
{
    return zavixFont(kAddTagChip.textSize, kAddTagChip.textWeight);
}

// The collapsed "Add tag" pill, or its input while editing.
class AddTagChip : public ZavixInteractive {
public:
    AddTagChip(std::function<void(const QString&)> onAdd, QWidget* parent)
        : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
          onAdd_(std::move(onAdd))
    {
        label_ = pick(parent, QStringLiteral("Add tag"), QStringLiteral("添加标签"));
        setAccessibleName(label_);
        const AddTagChipMetrics& m = kAddTagChip;
        // The cut to whole pixels does not elide the label: a text 40.6 wide gives 40 + 34 = 74,
        // and painting leaves it 74 - 23 - 4 = 47.
        setFixedSize(int(textWidth(label_, addTagFont())) + int(m.textLeft() + m.padRight), m.height);
        refreshInteractive();
    }

protected:
    void activate() override
    {
        // Editing: an input in the chip's place until Enter.
        ZavixInputOptions o;
        o.hint = pick(this, QStringLiteral("New tag"), QStringLiteral("新标签"));
        o.autofocus = true;
        // Without a controller the input would only show a value and take no typing.
        o.controller = new ZavixTextController(QString(), parentWidget());
        // A child of the editor rather than of the pill, because the pill is hidden while editing
        // and would hide its children too.
        auto* input = new ZavixInput(o, parentWidget());
        // The controller had to exist before the input did; from here on it is deleted together
        // with it.
        o.controller->setParent(input);
        input->setFixedWidth(120);
        QPointer<AddTagChip> self(this);
        auto onAdd = onAdd_;
        QObject::connect(input, &ZavixInput::submitted, input, [input, self, onAdd](const QString& text) {
            // The input is still emitting this signal, so it is hidden now and deleted only from
            // the event loop.
            input->hide();
            input->deleteLater();
            if (!text.trimmed().isEmpty()) {
                // The callback leads to addTagText(), whose rebuild brings a new pill, so this
                // branch puts nothing back.
                if (onAdd)
                    onAdd(text.trimmed());
                return;
            }
            // Nothing typed: the pill comes back in the input's place.
            if (!self)
                return;
            if (auto* layout = dynamic_cast<WrapLayout*>(self->parentWidget()->layout()))
                layout->replace(input, self);
            self->show();
            self->setFocus(Qt::OtherFocusReason);
        });
        if (auto* layout = dynamic_cast<WrapLayout*>(parentWidget()->layout()))
            layout->replace(this, input);
        hide();
        input->show();
        input->focusEditor();
    }
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kAddTagChip.radius, isHovered() ? s.hover : Qt::transparent,
                                 isHovered() ? s.borderStrong : s.border);
        const AddTagChipMetrics& m = kAddTagChip;
        paintIcon(p, QRectF(m.padLeft, (m.height - m.icon) / 2, m.icon, m.icon), ZavixIcons::plus, m.icon,
                  s.textSecondary);
        drawElidedText(p, QRectF(m.textLeft(), 0, width() - m.textLeft() - m.textRightInset, height()), label_,
                       addTagFont(), s.textSecondary);
    }

private:
    QString label_;
    std::function<void(const QString&)> onAdd_;
};

} // namespace

TagsEditor::TagsEditor(QWidget* parent) : QWidget(parent) {}

void TagsEditor::setTags(const QStringList& tags)
{
    tags_ = tags;
    rebuild();
}

void TagsEditor::rebuild()
{
    // Only direct children, as their own children go with them. Deletion is deferred because a
    // rebuild can start inside a badge's or the input's own callback; hiding them covers the time
    // until then.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    // A widget accepts no new layout while it still has one. Deleting the layout leaves the
    // widgets it arranged alone.
    delete layout();
    // Many tags run onto further lines rather than off the card.
    auto* line = new WrapLayout(kSpace6, kSpace6, this);
    for (const QString& tag : tags_) {
        // A hidden tag gets no badge but stays in `tags_`, so editing the visible ones does not
        // lose it.
        if (isHiddenTag(tag))
            continue;
        // The callback keeps a copy of the tag, since the loop's reference points into a list that
        // later changes.
        line->addWidget(new ZavixBadge(tag, ZavixBadgeTone::primary, std::nullopt, false,
                                       [this, tag] { removeTag(tag); }, this));
    }
    line->addWidget(new AddTagChip([this](const QString& t) { addTagText(t); }, this));
}

void TagsEditor::addTagText(const QString& text)
{
    // Changes `tags_` in place and tells whether the text was added; a refused text triggers no
    // onChanged.
    const bool added = addTag(tags_, text);
    rebuild();  // the input goes back to the pill either way
    if (added && onChanged)
        onChanged();
}

void TagsEditor::removeTag(const QString& tag)
{
    // Drops the first match only. A tag no longer in the list causes neither a rebuild nor a
    // report.
    if (!tags_.removeOne(tag))
        return;
    rebuild();
    if (onChanged)
        onChanged();
}

} // namespace pelmora::ui
