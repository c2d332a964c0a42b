/*
 * Shows the password generator and, below it, the texts last copied from it. The panel and the
 * buttons of the recent rows both call copy(), which waits for the sensitive-copy helper, then
 * records the text and refreshes the rows. The texts and their row numbers sit in two parallel
 * lists that have to change together. The widgets are made on the first show, and showRecent()
 * needs the column that build() creates.
 */
#include "vault_ui/generator/password_generator_page.h"

#include "vault_ui/common/kept_column.h"
#include "vault_ui/generator/password_generator_panel.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/sensitive_copy.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"

#include "design_system/components/colored_password_text.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The page's header: the refresh glyph, then the title.
struct GeneratorHeaderMetrics {
    int height = 50;
    int padX = 20;
    int icon = 15;
    int iconGap = 8;
    qreal titleSize = ZavixTextSize::body;
    int titleWeight = 600;
    // The title starts after the left padding, the icon and the gap: 20 + 15 + 8 = 43.
    constexpr int titleX() const { return padX + icon + iconGap; }
};
constexpr GeneratorHeaderMetrics kHeader{};
constexpr int kColumnMax = 560;

void wipe(QString& text)
{
    text.fill(QChar(0));
    text.clear();
}

class PageHeader : public ThemedWidget {
public:
    explicit PageHeader(QString title, QWidget* parent) : ThemedWidget(parent), title_(std::move(title))
    {
        setFixedHeight(kHeader.height);
        setAccessibleName(title_);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), s.background);
        p.fillRect(QRect(0, height() - 1, width(), 1), s.divider);
        const GeneratorHeaderMetrics& m = kHeader;
        // Centred vertically: a 15 px icon in the 50 px header starts at 17.5.
        paintIcon(p, QRectF(m.padX, (height() - m.icon) / 2.0, m.icon, m.icon), ZavixIcons::refresh, m.icon,
                  s.textSecondary);
        // The left offset and the right padding both come off the width, so a 400 px header leaves
        // 400 - 43 - 20 = 337 px before the title is elided.
        drawElidedText(p, QRectF(m.titleX(), 0, width() - m.titleX() - m.padX, height()), title_,
                       zavixFont(m.titleSize, m.titleWeight), s.text);
    }

private:
    QString title_;
};

// One bordered row of the recently-copied list.
class RecentRow : public ThemedWidget {
public:
    RecentRow(const QString& text, std::function<void()> onCopy, QWidget* parent) : ThemedWidget(parent)
    {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(kSpace14, kSpace10, kSpace8, kSpace10);
        line->setSpacing(kSpace8);
        auto* value = new ColoredPasswordText(text, 13, 500, 0.3, 0, true, ColoredPasswordText::Overflow::clip, this);
        // Ignored lets the text shrink below its preferred width, so a long password is clipped
        // and does not push the copy button out or widen the page.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(value, 1);
        line->addWidget(new ZavixIconButton(ZavixIcons::copy, std::move(onCopy),
                                            pick(parent, QStringLiteral("Copy password"), QStringLiteral("复制密码")),
                                            28, false, this),
                        0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusMd, scheme().surface, scheme().border);
    }
};

} // namespace

void pushRecentCopy(QStringList& list, const QString& text)
{
    // Taking the old entry out first keeps each text in the list once: pushing b onto a, b, c
    // gives b, a, c. A new text on a full list of five drops the oldest.
    list.removeOne(text);
    list.prepend(text);
    while (list.size() > kRecentCopiesMax) {
        wipe(list.last());
        list.removeLast();
    }
}

PasswordGeneratorPage::PasswordGeneratorPage(rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
}

// panel_ doubles as the mark that the page is built, so hiding and showing it again keeps the same
// widgets and their state.
bool PasswordGeneratorPage::event(QEvent* event)
{
    // Built once the page stands in its window, whose language the texts follow.
    if (event->type() == QEvent::Show && !panel_)
        build();
    return ThemedWidget::event(event);
}

void PasswordGeneratorPage::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kNoMargins);
    root->setSpacing(kSpace0);
    root->addWidget(new PageHeader(pick(this, QStringLiteral("Password generator"), QStringLiteral("密码生成器")), this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // No stop of the Tab chain of its own: the controls inside are the stops.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    // The viewport paints no background of its own, so the colour filled in by the page's
    // paintEvent() shows through.
    scroll->viewport()->setAutoFillBackground(false);
    if (const Theme* theme = Theme::of(this))
        scroll->verticalScrollBar()->setStyle(theme->style());
    auto* body = new QWidget;
    // The body has no parent until setWidget() below and so inherits no locale yet; setting it
    // here gives the children made meanwhile the page's language.
    body->setLocale(locale());
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(kSpace24, kSpace24, kSpace24, kSpace32);
    auto* column = new QWidget(body);
    column->setMaximumWidth(kColumnMax);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(kNoMargins);
    stack->setSpacing(kSpace10);
    centre->addStretch(1);
    // The stretch of 100 against 1 on either side gives the column nearly all the width until it
    // reaches its maximum of 560; the spacers then share the rest. With 952 px inside the margins,
    // 392 are left over, 196 on each side.
    centre->addWidget(column, 100);
    centre->addStretch(1);

    PasswordGeneratorPanelConfig config;
    config.onCopy = [this](const QString& text) { copy(text); };
    panel_ = new PasswordGeneratorPanel(container_, config, column);
    stack->addWidget(panel_);
    stack->addSpacing(kSpace14);
    ZavixTextStyle caption;
    caption.size = 12;
    caption.weight = 600;
    stack->addWidget(new ZavixLabel(pick(this, QStringLiteral("Recently copied"), QStringLiteral("最近复制")), caption,
                                    ZavixColorRole::textSecondary, column));
    recentBox_ = new QWidget(column);
    recentLayout_ = new QVBoxLayout(recentBox_);
    recentLayout_->setContentsMargins(kNoMargins);
    recentLayout_->setSpacing(kSpace8);
    // As a member, this goes before the base class deletes the child widgets, so the layout and
    // box it works on outlive it.
    recentRows_ = std::make_unique<KeptColumn>(recentLayout_, recentBox_, false);
    stack->addWidget(recentBox_);
    stack->addStretch(1);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
    // Nothing has been copied on a fresh page, so this first call puts up the placeholder line.
    showRecent();
}

// Defined here and not in the header, because destroying recentRows_ needs the full KeptColumn
// type, which the header only declares.
PasswordGeneratorPage::~PasswordGeneratorPage()
{
    for (QString& text : recent_)
        wipe(text);
}

void PasswordGeneratorPage::copy(const QString& text)
{
    if (text.isEmpty())
        return;
    // The page may be closed while the copy is running, so the coroutine holds it weakly. The
    // container is passed separately, to be reachable without going through the page, and the text
    // by value, since the caller's string may belong to a row that the refresh removes.
    QPointer<PasswordGeneratorPage> self(this);
    rx::Container* container = &container_;
    runDetached(
        [](QPointer<PasswordGeneratorPage> page, rx::Container* c, QString value) -> QCoro::Task<void> {
            QCoro::Task<void> copying = copySensitiveWithToast(page, *c, pick(page, QStringLiteral("Password"), QStringLiteral("密码")), value);
            co_await copying;
            // The text is recorded only once the copy has finished, and not at all if the page has
            // gone by then or the wait ended in an exception.
            if (!page)
                co_return;
            page->rememberCopy(value);
            page->showRecent();
        }(self, container, text),
        container_.read(loggerProvider), QStringLiteral("generator copy: "));
}

// Keeps recentIds_ in step with recent_. With texts a, b and numbers 1, 2, copying b takes out
// number 2 and puts it in front, giving b, a and 2, 1. Copying a new c then gives c, b, a and 3,
// 2, 1.
void PasswordGeneratorPage::rememberCopy(const QString& text)
{
    // Each copied text keeps the number its row is known by, never the text.
    const qsizetype at = recent_.indexOf(text);
    // The position has to be looked up before pushRecentCopy() reorders the texts. Numbers are not
    // reused: a text that dropped off the list and is copied again gets a new one.
    const quint64 id = at >= 0 ? recentIds_.takeAt(at) : ++lastRecentId_;
    pushRecentCopy(recent_, text);
    recentIds_.prepend(id);
    // When a sixth text pushes the oldest one out, its number has to go too, or the two lists
    // would differ in length.
    while (recentIds_.size() > recent_.size())
        recentIds_.removeLast();
}

void PasswordGeneratorPage::showRecent()
{
    // A row copied again moves to the top as it is, with the focus on it.
    std::vector<KeptBlock> rows;
    // The placeholder's key is a word and the rows' keys are numbers, so they cannot be taken for
    // one another.
    if (recent_.isEmpty()) {
        rows.push_back({.key = QStringLiteral("empty"), .make = [this] {
                            ZavixTextStyle muted;
                            muted.size = 12;
                            return new ZavixLabel(pick(this, QStringLiteral("Passwords you copy will appear here"),
                                                       QStringLiteral("复制过的密码会出现在这里")),
                                                  muted, ZavixColorRole::textTertiary, recentBox_);
                        }});
    }
    // Each maker holds its own copy of the text, as positions in recent_ shift with the next copy.
    // The key comes from the same index in recentIds_, which relies on both lists having the same
    // length and order.
    for (qsizetype i = 0; i < recent_.size(); ++i)
        rows.push_back({.key = QString::number(recentIds_[i]), .make = [this, text = recent_[i]] {
                            return new RecentRow(text, [this, text] { copy(text); }, recentBox_);
                        }});
    recentRows_->update(std::move(rows));
}

void PasswordGeneratorPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

} // namespace pelmora::ui
