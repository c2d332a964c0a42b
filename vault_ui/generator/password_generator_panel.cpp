/*
 * Shows a generated secret with its strength above the settings that shape it, and keeps the two
 * in step. A change in a control is stored in settings_ and, where it leads to a new value, goes
 * on to regenerate(), which starts a detached request; the reply comes back through generateFor()
 * to apply(), which swaps output_ and score_ and redraws. The tickets taken from counter_ tie the
 * requests together, so a reply that is no longer the newest is dropped. An initial password takes
 * a second path, being scored by scoreFor() instead of replaced. buildSettings() makes the rows
 * for the current mode and renews the raw pointers to their controls, so it has to run whenever
 * the mode changes.
 */
#include "vault_ui/generator/password_generator_panel.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/kept_column.h"
#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"

#include "design_system/components/colored_password_text.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/memory/secret_copy.h"
#include "platform/memory/wipe_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace pelmora::ui {

namespace {

struct PanelMetrics {
    int padX;
    int padY;
    int labelColumn;
    int countColumn;
    qreal outputSize;
    int outputGap; // the password to the row under it
    // The output area sits a little lower in its padding; the count row is
    // a little tighter than the others.
    int outputExtraTop = 4;
    int outputExtraBottom = 2;
    int countRowTrim = 2;
};
// The last three members keep their defaults, so both layouts share them. In the normal layout the
// output area gets 10 + 4 = 14 above and 10 + 2 = 12 below, and the count row 10 - 2 = 8 on both
// sides; in the compact one these are 11, 9 and 5.
constexpr PanelMetrics kNormal{16, 10, 110, 110, 17, 10};
constexpr PanelMetrics kCompact{12, 7, 104, 96, 14, 6};
constexpr qreal kRadius = kRadiusXl;

// The pill that opens the mode menu: its label, then a chevron.
struct ModePillMetrics {
    qreal textSize = ZavixTextSize::caption;
    int textWeight = 600;
    int height = 26;
    int padLeft = 10;
    int chevronGap = 4;
    int chevron = 14;
    int padRight = 12;
};
constexpr ModePillMetrics kModePill{};

// A separator choice: its character in the monospace face.
struct SeparatorChipMetrics {
    qreal textSize = ZavixTextSize::caption;
    int textWeight = 500;
    int padX = 8;
    int minWidth = 26;
    int height = 24;
};
constexpr SeparatorChipMetrics kSeparatorChip{};

QFont modePillFont()
{
    return zavixFont(kModePill.textSize, kModePill.textWeight);
}

QFont separatorChipFont()
{
    return zavixFont(kSeparatorChip.textSize, kSeparatorChip.textWeight, 0, true);
}

const PanelMetrics& metricsFor(bool compact)
{
    return compact ? kCompact : kNormal;
}

// The shared base for the labels in the settings rows; buildCountRow() raises the weight to 600 on
// its own copy.
ZavixTextStyle rowLabelStyle()
{
    ZavixTextStyle s;
    s.size = 12;
    s.weight = 500;
    return s;
}

// A 0.5 px line between areas and rows.
class Hairline : public ThemedWidget {
public:
    explicit Hairline(QWidget* parent = nullptr) : ThemedWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor c = scheme().divider;
        // The line fills its whole pixel of height and looks thinner through its alpha alone: a
        // divider colour with alpha 0.5 is drawn with 0.3.
        c.setAlphaF(c.alphaF() * 0.6f);
        p.fillRect(rect(), c);
    }
};

// The option checkboxes: all on one line when they fit, else two columns,
// else one, so a narrow panel never cuts them.
class GeneratorOptionsGrid : public QWidget {
public:
    // Takes boxes that have no parent yet and becomes their owner. maxColumns must be at least 1,
    // since heightFor() and regrid() divide by the column count.
    GeneratorOptionsGrid(QList<QWidget*> boxes, int maxColumns)
        : boxes_(std::move(boxes)), maxColumns_(maxColumns), grid_(new QGridLayout(this))
    {
        grid_->setContentsMargins(kNoMargins);
        grid_->setHorizontalSpacing(kSpacing);
        grid_->setVerticalSpacing(kSpace6);
        // The size hints below decide how far the widget may shrink. A minimum taken from the grid
        // would follow the current columns and could stop the panel before it is narrow enough to
        // switch to fewer.
        grid_->setSizeConstraint(QLayout::SetNoConstraint);
        for (QWidget* box : boxes_)
            box->setParent(this);
        regrid(maxColumns_);
    }

    int columns() const { return columns_; }
    // The preferred size is that of the widest arrangement, whatever the current one is, so the
    // hint does not change when the boxes wrap.
    QSize sizeHint() const override { return {widthFor(maxColumns_), heightFor(maxColumns_)}; }
    // The width asks for one column only, so a parent layout may narrow the widget until the boxes
    // wrap. The height follows the columns in use, so wrapped rows are not squeezed.
    QSize minimumSizeHint() const override { return {widthFor(1), heightFor(columns_)}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        int fit = 1;
        // Tries the full line first, then two columns, and falls back to one. With four boxes that
        // need 367 in one line and 189 in two columns, a width of 300 gives two columns and a
        // width of 180 gives one; three columns are not tried. The test against maxColumns_ skips
        // the 2 when one column is the limit.
        for (int c : {maxColumns_, 2}) {
            if (c <= maxColumns_ && widthFor(c) <= width()) {
                fit = c;
                break;
            }
        }
        if (fit != columns_) {
            regrid(fit);
            // The minimum height depends on columns_, so the parent layout has to ask for the
            // hints again after a change. Without this the added rows would get no room.
            updateGeometry();
        }
    }

private:
    static constexpr int kSpacing = 14;

    // The width the boxes take in that many columns: each column as wide as its widest box.
    int widthFor(int columns) const
    {
        // Box i sits in column i % columns, the same order regrid() uses. For boxes 80, 70, 90 and
        // 85 wide, two columns take max(80, 90) + max(70, 85) + 14 = 189, and four take 325 + 3 *
        // 14 = 367.
        int total = 0;
        for (int c = 0; c < columns; ++c) {
            int widest = 0;
            for (int i = c; i < boxes_.size(); i += columns)
                widest = std::max(widest, boxes_[i]->sizeHint().width());
            total += widest;
        }
        return total + kSpacing * (columns - 1);
    }
    int heightFor(int columns) const
    {
        // Rounds up, so a part-filled last row counts. Four boxes in two columns make (4 + 1) / 2
        // = 2 rows; with boxes 20 high that is 2 * 20 + 6 = 46. The first box stands for the
        // height of them all.
        const int rows = int((boxes_.size() + columns - 1) / columns);
        const int row = boxes_.isEmpty() ? 0 : boxes_[0]->sizeHint().height();
        return rows * row + 6 * std::max(0, rows - 1);
    }
    // Lays the same boxes out again; removeWidget() takes a box out of the layout without deleting
    // it, so its state and connections stay.
    void regrid(int columns)
    {
        columns_ = columns;
        for (QWidget* box : boxes_)
            grid_->removeWidget(box);
        // Runs up to and including maxColumns_, because the stretch sits one past the last box
        // column. Going from four columns to two, the old stretch on column 4 must be cleared or
        // it would share the free width with the new one on column 2.
        for (int c = 0; c <= maxColumns_; ++c)
            grid_->setColumnStretch(c, 0);
        for (int i = 0; i < boxes_.size(); ++i)
            grid_->addWidget(boxes_[i], i / columns, i % columns, Qt::AlignLeft);
        // The empty column after the boxes takes the spare width, which keeps the boxes packed to
        // the left.
        grid_->setColumnStretch(columns, 1);
    }

    QList<QWidget*> boxes_;
    int maxColumns_;
    QGridLayout* grid_;
    int columns_ = 0;
};

QString countText(const QWidget* ctx, GeneratorMode mode, int n)
{
    switch (mode) {
    case GeneratorMode::pin:
        return pick(ctx, QStringLiteral("%1 digits"), QStringLiteral("%1 位")).arg(n);
    case GeneratorMode::passphrase:
        return pick(ctx, QStringLiteral("%1 words"), QStringLiteral("%1 个单词")).arg(n);
    // Random leaves the switch and takes the return at the end, so the function yields a text
    // whatever value comes in.
    case GeneratorMode::random:
        break;
    }
    return pick(ctx, QStringLiteral("%1 characters"), QStringLiteral("%1 个字符")).arg(n);
}

} // namespace

// The pill and the menu entries both take their text from here, so the menu offers a mode under
// the same name the pill then shows.
QString generatorModeLabel(const QWidget* ctx, GeneratorMode mode)
{
    switch (mode) {
    case GeneratorMode::passphrase:
        return pick(ctx, QStringLiteral("Passphrase"), QStringLiteral("口令短语"));
    case GeneratorMode::pin:
        return pick(ctx, QStringLiteral("PIN"), QStringLiteral("PIN 数字"));
    case GeneratorMode::random:
        break;
    }
    return pick(ctx, QStringLiteral("Random password"), QStringLiteral("随机密码"));
}

// ---- GeneratorModePill

GeneratorModePill::GeneratorModePill(QString label, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      label_(std::move(label)), onTap_(std::move(onTap))
{
    setAccessibleName(label_);
    setFixedSize(sizeHint());
    refreshInteractive();
}

// The text width is rounded up and the fixed parts add 10 + 4 + 14 + 12 = 40, so a label 96.3 wide
// gives a pill of 97 + 40 = 137 by 26. paintEvent() places the text and the chevron with the same
// metrics, so the two must change together.
QSize GeneratorModePill::sizeHint() const
{
    const ModePillMetrics& m = kModePill;
    return {int(std::ceil(textWidth(label_, modePillFont()))) + m.padLeft + m.chevronGap + m.chevron + m.padRight,
            m.height};
}

void GeneratorModePill::setLabel(QString label)
{
    if (label == label_)
        return;
    // The size is fixed to the label, so a new label needs a new fixed size as well as a repaint;
    // otherwise a longer mode name would be cut.
    label_ = std::move(label);
    setAccessibleName(label_);
    setFixedSize(sizeHint());
    update();
}

void GeneratorModePill::activate()
{
    // Calling an empty std::function throws, so a pill made without a callback does nothing here.
    if (onTap_)
        onTap_();
}

void GeneratorModePill::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The keyboard focus takes the accent outline.
    paintOutlinedPill(p, QRectF(rect()), isPressed() ? s.selection : (isHovered() ? s.hover : s.surface),
                      hasFocusRing() ? s.accent : (isHovered() ? s.borderStrong : s.border));
    const ModePillMetrics& m = kModePill;
    const qreal textW = textWidth(label_, modePillFont());
    // The extra pixel keeps rounding in the text measurement from eliding a label that really
    // fits.
    drawElidedText(p, QRectF(m.padLeft, 0, textW + 1, height()), label_, modePillFont(), s.text);
    paintIcon(p, QRectF(m.padLeft + textW + m.chevronGap, (height() - m.chevron) / 2.0, m.chevron, m.chevron),
              ZavixIcons::chevronDown, m.chevron, s.textSecondary);
}

// ---- SeparatorChipButton

SeparatorChipButton::SeparatorChipButton(QString value, QString face, bool selected, std::function<void()> onTap,
                                         QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      value_(std::move(value)), face_(std::move(face)), selected_(selected), onTap_(std::move(onTap))
{
    setAccessibleName(face_);
    setFixedSize(sizeHint());
    refreshInteractive();
}

QSize SeparatorChipButton::sizeHint() const
{
    const SeparatorChipMetrics& m = kSeparatorChip;
    // The minimum keeps narrow characters easy to hit: a face 8 wide would give 8 + 16 = 24 and is
    // raised to 26, while a word 30 wide gives 46.
    const int w = int(std::ceil(textWidth(face_, separatorChipFont()))) + 2 * m.padX;
    return {std::max(m.minWidth, w), m.height};
}

void SeparatorChipButton::setSelected(bool selected)
{
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

void SeparatorChipButton::activate()
{
    if (onTap_)
        onTap_();
}

void SeparatorChipButton::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection is tested before hover for both the fill and the outline, so pointing at the
    // selected chip does not change its look.
    paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusXs,
                             selected_ ? withOpacity(s.accent, 0.12) : (isHovered() ? s.hover : s.surface),
                             selected_ ? s.accent : (isHovered() ? s.borderStrong : s.border));
    p.setPen(selected_ ? s.accent : s.text);
    p.setFont(separatorChipFont());
    p.drawText(rect(), Qt::AlignCenter, face_);
}

// ---- PasswordGeneratorPanel

PasswordGeneratorPanel::PasswordGeneratorPanel(rx::Container& container, Config config, QWidget* parent)
    : ThemedWidget(parent), container_(container), config_(std::move(config))
{
    // paintEvent() fills only inside a rounded clip, so the corners stay unpainted and must let
    // what lies behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    const PanelMetrics& m = metricsFor(config_.compact);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(kNoMargins);
    root_->setSpacing(kSpace0);

    outputArea_ = new QWidget(this);
    auto* outputColumn = new QVBoxLayout(outputArea_);
    outputColumn->setContentsMargins(m.padX, m.padY + m.outputExtraTop, m.padX, m.padY + m.outputExtraBottom);
    outputColumn->setSpacing(m.outputGap);
    auto* outputRow = new QHBoxLayout;
    outputRow->setSpacing(kSpace4);
    outputText_ = new ColoredPasswordText(QString(), m.outputSize, 600, 0.6, 1, false,
                                          ColoredPasswordText::Overflow::ellipsis, outputArea_);
    // Ignoring the text's own width keeps a long password from widening the panel; it takes the
    // room the row has left and ends in an ellipsis.
    outputText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ZavixTextStyle dash;
    dash.size = m.outputSize;
    dash.monospace = true;
    emptyText_ = new ZavixLabel(QStringLiteral("\u2014"), dash, ZavixColorRole::textTertiary, outputArea_);
    // The text and the dash share the stretching place in the row. showOutput() keeps exactly one
    // of them visible, so the buttons stay at the right edge either way.
    outputRow->addWidget(outputText_, 1);
    outputRow->addWidget(emptyText_, 1);
    regenerate_ = new ZavixIconButton(ZavixIcons::refresh, [this] { regenerate(); },
                                      pick(this, QStringLiteral("Regenerate"), QStringLiteral("重新生成")), 28, false,
                                      outputArea_);
    // Without a non-empty initial password there is nothing to mask: masked_ stays false and
    // reveal_ stays null, which is why apply() tests the pointer and revealButton() may return
    // null.
    masked_ = config_.maskInitial && config_.initialPassword && !config_.initialPassword->isEmpty();
    if (masked_) {
        reveal_ = new ZavixIconButton(ZavixIcons::eye, [this] {
                                          masked_ = false;
                                          // The button is hidden and not deleted, as this code
                                          // runs inside its own callback.
                                          reveal_->hide();
                                          showOutput();
                                      },
                                      pick(this, QStringLiteral("Show password"), QStringLiteral("显示密码")), 28, false,
                                      outputArea_);
        reveal_->setObjectName(QStringLiteral("revealInitial"));
        outputRow->addWidget(reveal_);
    }
    outputRow->addWidget(regenerate_);
    if (config_.onCopy) {
        copy_ = new ZavixIconButton(
            ZavixIcons::copy,
            [this] {
                // The local copy keeps the function object alive while it runs, even if the call
                // leads to config_ being destroyed. It is handed output_, the real text, also
                // while the row still shows bullets.
                if (auto onCopy = config_.onCopy)
                    guardedCall(this, "PasswordGeneratorPanel.onCopy", [&] { onCopy(output_); });
            },
            pick(this, QStringLiteral("Copy"), QStringLiteral("复制")), 28, false, outputArea_);
        outputRow->addWidget(copy_);
    }
    outputColumn->addLayout(outputRow);
    meter_ = new PasswordStrengthMeter(0, std::nullopt, std::nullopt, outputArea_);
    outputColumn->addWidget(meter_);
    root_->addWidget(outputArea_);
    root_->addWidget(new Hairline(this));

    settingsArea_ = new QWidget(this);
    settingsLayout_ = new QVBoxLayout(settingsArea_);
    settingsLayout_->setContentsMargins(kNoMargins);
    settingsLayout_->setSpacing(kSpace0);
    settingsRows_ = std::make_unique<KeptColumn>(settingsLayout_, settingsArea_, false);
    root_->addWidget(settingsArea_);

    // QString shares its buffer on copy, so output_ and config_.initialPassword hold the same text
    // at first. The copy in config_ stays after apply() has replaced output_, which is why the
    // destructor wipes both.
    if (config_.initialPassword && !config_.initialPassword->isEmpty())
        output_ = *config_.initialPassword;
    showOutput();
    buildSettings();
    // After the first frame, like the value the panel opens with.
    QTimer::singleShot(0, this, [this] { start(); });
}

// Defined here and not in the header because settingsRows_ is a unique_ptr to KeptColumn, which
// the header only declares; deleting it needs the full type.
PasswordGeneratorPanel::~PasswordGeneratorPanel()
{
    // A request still out may hold the same text: the last holder wipes it.
    wipeString(output_);
    if (config_.initialPassword)
        wipeString(*config_.initialPassword);
}

void PasswordGeneratorPanel::start()
{
    // An initial password that is present but empty counts as none and leads to a generated value.
    // A real one is only scored: it stays as it is, and onGenerated is not called for it.
    if (config_.initialPassword && !config_.initialPassword->isEmpty())
        evaluateInitial();
    else
        regenerate();
}

// Null outside random mode, since buildSettings() clears the array and only buildRandomOptions()
// fills it.
ZavixCheckbox* PasswordGeneratorPanel::classBox(CharClass c) const
{
    return classBoxes_[int(c)];
}

void PasswordGeneratorPanel::showOutput()
{
    // The mask has one bullet per QChar, so a value of 12 shows 12 bullets: the text is hidden but
    // its length is not.
    outputText_->setValue(masked_ ? QString(output_.size(), QChar(0x2022)) : output_);
    outputText_->setVisible(!output_.isEmpty());
    emptyText_->setVisible(output_.isEmpty());
    meter_->setScore(score_);
}

// Takes over a reply that generateFor() has already found to be current. The new text, score and
// mask state are all in place before anything is drawn or anyone is told.
void PasswordGeneratorPanel::apply(const GeneratedPassword& reply)
{
    QString replaced = std::exchange(output_, reply.password);
    score_ = clampScore(reply.score);
    // A new value is the generator's own: shown as it is.
    masked_ = false;
    if (reveal_)
        reveal_->hide();
    showOutput();
    // The old text is wiped only after showOutput() has given the label its new value, so the
    // label is not left showing a value that is being cleared.
    wipeString(replaced);
    // Comes last because the callback is outside code: it finds output_ and score_ already
    // matching, and nothing here touches the panel after it.
    if (auto onGenerated = config_.onGenerated)
        guardedCall(this, "PasswordGeneratorPanel.onGenerated", [&] { onGenerated(output_); });
}

namespace {

// A detached coroutine that can outlive its caller, so everything comes in by value and is kept in
// the coroutine's frame; a reference parameter could dangle after the first suspension. A
// passphrase request goes to generatePassphrase(), and otherwise the request must hold
// PasswordGenOptions, as for the other modes.
QCoro::Task<> generateFor(QPointer<PasswordGeneratorPanel> panel, std::shared_ptr<PasswordGeneratorService> service,
                          GeneratorRequest request, std::function<bool()> current,
                          std::function<void(GeneratedPassword)> apply)
{
    GeneratedPassword reply;
    try {
        if (const auto* phrase = std::get_if<PassphraseGenOptions>(&request)) {
            // phrase points into request, which lives in the coroutine's frame, so it is still
            // valid across the await. The task has a name so that it too lasts until the reply is
            // in.
            QCoro::Task<GeneratedPassword> call = service->generatePassphrase(*phrase);
            reply = co_await call;
        } else {
            QCoro::Task<GeneratedPassword> call = service->generate(std::get<PasswordGenOptions>(request));
            reply = co_await call;
        }
    } catch (...) {
        // A refused or failed request keeps what the panel shows.
        co_return;
    }
    // Checked after the await, because the panel may have gone or asked again meanwhile. With
    // tickets 3 and 4 out, counter_ is 4, so reply 3 is wiped and dropped whether it arrives
    // before or after reply 4.
    if (!panel || !current()) {
        wipeString(reply.password); // made for nobody
        co_return;
    }
    // The text is not wiped on this path: the panel's output_ now shares its buffer with
    // reply.password.
    apply(reply);
}

// The request may outlive the panel that wipes the text: it holds a copy that wipes itself.
QCoro::Task<> scoreFor(QPointer<PasswordGeneratorPanel> panel, std::shared_ptr<PasswordGeneratorService> service,
                       SecretCopy text, std::function<bool()> current, std::function<void(int)> apply)
{
    int score = 0;
    try {
        QCoro::Task<int> call = service->evaluateScore(text.text());
        score = co_await call;
    } catch (...) {
        // The score keeps the value it had, which is 0 for a panel that has just opened, and the
        // password stays on show.
        co_return;
    }
    if (!panel || !current())
        co_return;
    apply(score);
}

} // namespace

// Starts a request from the settings as they are now. Raising counter_ makes every earlier ticket
// stale at once; the older requests are not cancelled, they run to their end and their replies are
// discarded.
void PasswordGeneratorPanel::regenerate()
{
    const int ticket = ++counter_;
    QPointer<PasswordGeneratorPanel> self(this);
    // The callback that applies the reply uses self without a test, which holds because
    // generateFor() calls it straight after current() has returned true, with no suspension in
    // between.
    runDetached(generateFor(
                    self, container_.read(passwordGeneratorServiceProvider), generatorRequestFor(settings_),
                    [self, ticket] { return self && self->counter_ == ticket; },
                    [self](GeneratedPassword reply) { self->apply(reply); }),
                container_.read(loggerProvider), QStringLiteral("generator: "));
}

// Scores the text in output_ without making a new one. It reads counter_ but does not raise it,
// since no new value is on its way; the next regenerate() does raise it and so makes this score
// stale.
void PasswordGeneratorPanel::evaluateInitial()
{
    // A change made before the score arrives wins over it.
    const int ticket = counter_;
    QPointer<PasswordGeneratorPanel> self(this);
    runDetached(scoreFor(
                    self, container_.read(passwordGeneratorServiceProvider), SecretCopy(output_),
                    [self, ticket] { return self && self->counter_ == ticket; },
                    [self](int score) {
                        // Only the score and the meter change. Going through apply() would replace
                        // the text, lift the mask and call onGenerated.
                        self->score_ = clampScore(score);
                        self->meter_->setScore(self->score_);
                    }),
                container_.read(loggerProvider), QStringLiteral("generator: "));
}

void PasswordGeneratorPanel::setMode(GeneratorMode mode)
{
    const bool rebuild = mode != settings_.mode;
    // The mode must be stored before buildSettings() and regenerate(), as both read it from
    // settings_. The counts of the other modes stay in their own fields, so coming back to a mode
    // finds its count again.
    settings_.mode = mode;
    if (rebuild)
        buildSettings();
    // Choosing the same mode again still makes a new value.
    regenerate();
}

void PasswordGeneratorPanel::openModeMenu()
{
    QList<AdaptiveMenuItem<GeneratorMode>> items;
    for (GeneratorMode mode : kGeneratorModes)
        items.append({mode, generatorModeLabel(this, mode)});
    AdaptiveMenuOptions options;
    options.anchor = modePill_;
    options.minWidth = 180;
    QPointer<PasswordGeneratorPanel> self(this);
    QCoro::Task<std::optional<GeneratorMode>> menu = showAdaptiveMenu(this, items, options, std::optional(settings_.mode));
    // The answer arrives later, when the panel may be gone, hence the QPointer. An empty result
    // changes nothing, not even the shown password, while picking the current mode again does ask
    // for a new one.
    menu.then([self](std::optional<GeneratorMode> chosen) {
        if (self && chosen)
            self->setMode(*chosen);
    });
}

void PasswordGeneratorPanel::onSlider(double value)
{
    const int n = roundSliderValue(value);
    // The slider gets the raw value back before the early return below, so it follows the movement
    // even while the rounded count stays the same.
    slider_->setValue(value);
    // Each mode has its own count, chosen in the same way as in buildCountRow(); the two must
    // agree or the slider would change a number other than the one it shows.
    int* target = settings_.mode == GeneratorMode::pin          ? &settings_.pinLength
                  : settings_.mode == GeneratorMode::passphrase ? &settings_.wordCount
                                                                : &settings_.length;
    // Small moves that round to the stored count, say 16 again, end here, so dragging asks for a
    // new password once per step and not once per event.
    if (n == *target)
        return;
    *target = n;
    countLabel_->setText(countText(this, settings_.mode, n));
    slider_->setAccessibleName(countLabel_->text());
    // The slider's parent is the row from buildCountRow(), which was named after the count as
    // well, so both names have to follow it.
    slider_->parentWidget()->setAccessibleName(countLabel_->text());
    regenerate();
}

void PasswordGeneratorPanel::onClassToggled(CharClass c, bool on)
{
    // Switching off the last class is refused: the box keeps its tick.
    if (!toggleCharClass(settings_, c, on))
        return;
    classBox(c)->setValue(on);
    regenerate();
}

void PasswordGeneratorPanel::onCustomToggled(bool on)
{
    settings_.useCustomCharset = on;
    // The row exists only in random mode; buildSettings() leaves the pointer null in the others.
    if (customRow_)
        customRow_->setVisible(on);
    // Switching off can go back to the character classes at once. Switching on with a charset that
    // is not usable yet keeps the shown password until onCustomEdited() receives one that is.
    if (!on || customCharsetUsable(settings_.customCharset))
        regenerate();
}

void PasswordGeneratorPanel::onCustomEdited(const QString& text)
{
    // Stored even when it is not usable, so a half-typed charset is still there when the rows are
    // rebuilt after a change of mode.
    settings_.customCharset = text;
    if (customCharsetUsable(text))
        regenerate();
}

void PasswordGeneratorPanel::setSeparator(const QString& value)
{
    settings_.separator = value;
    for (SeparatorChipButton* chip : chips_)
        chip->setSelected(chip->value() == value);
    // The selected chip chosen again still makes a new value.
    regenerate();
}

// Returns a row without a parent, which the caller has to place: belowHairline() does so for most
// rows, the type row does it itself. With stretchControl the control takes the rest of the width,
// which the options grid needs to choose its columns; without it the control is pushed to the
// right edge.
QWidget* PasswordGeneratorPanel::labelRow(const QString& label, QWidget* control, bool stretchControl)
{
    const PanelMetrics& m = metricsFor(config_.compact);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(m.padX, m.padY, m.padX, m.padY);
    line->setSpacing(kSpace8);
    auto* text = new ZavixLabel(label, rowLabelStyle(), ZavixColorRole::textSecondary, row);
    // A fixed width makes the controls of the stretching rows start at the same x, whatever the
    // length or language of the label.
    text->setFixedWidth(m.labelColumn);
    line->addWidget(text, 0, Qt::AlignVCenter);
    if (!stretchControl)
        line->addStretch(1);
    line->addWidget(control, stretchControl ? 1 : 0);
    // A label and its control read as one.
    row->setAccessibleName(label);
    return row;
}

QWidget* PasswordGeneratorPanel::belowHairline(QWidget* row)
{
    auto* block = new QWidget(settingsArea_);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    col->addWidget(new Hairline(block));
    row->setParent(block);
    col->addWidget(row);
    return block;
}

// Describes the rows for the current mode and hands them to the kept column. The pointers are
// cleared first and set again by the make callbacks, so a pointer to a control the mode does not
// have reads as null. setMode() calls this only on a real change of mode; a mode row kept as it is
// would leave its pointers null.
void PasswordGeneratorPanel::buildSettings()
{
    // The rows of the mode left go; their controls with them.
    std::fill(std::begin(classBoxes_), std::end(classBoxes_), nullptr);
    capitalizeBox_ = numberBox_ = nullptr;
    ambiguousToggle_ = customToggle_ = nullptr;
    customInput_ = nullptr;
    customRow_ = nullptr;
    chips_.clear();

    const int mode = int(settings_.mode);
    const QString modeLabel = generatorModeLabel(this, settings_.mode);
    std::vector<KeptBlock> rows;
    // The type row takes the new mode in place: the focus stays on the
    // control a person just chose the mode with.
    rows.push_back({.key = QStringLiteral("type"),
                    .make =
                        [this, modeLabel] {
                            modePill_ = new GeneratorModePill(modeLabel, [this] { openModeMenu(); });
                            QWidget* row = labelRow(pick(this, QStringLiteral("Type"), QStringLiteral("类型")), modePill_, false);
                            // This first row has no hairline block to give it a parent, as the
                            // line under the output area already parts it from what is above.
                            row->setParent(settingsArea_);
                            return row;
                        },
                    .update =
                        [this, modeLabel](QWidget*) {
                            modePill_->setLabel(modeLabel);
                            return true;
                        }});
    // The count slider of the mode.
    rows.push_back({.key = QStringLiteral("count"), .look = mode, .make = [this] { return belowHairline(buildCountRow()); }});
    // PIN adds nothing to the type and count rows and so has two, a passphrase has four and a
    // random password six.
    if (settings_.mode == GeneratorMode::passphrase) {
        rows.push_back({.key = QStringLiteral("separator"), .look = mode, .make = [this] { return belowHairline(buildSeparatorRow()); }});
        rows.push_back(
            {.key = QStringLiteral("passphraseOptions"), .look = mode, .make = [this] { return belowHairline(buildPassphraseOptions()); }});
    } else if (settings_.mode == GeneratorMode::random) {
        rows.push_back({.key = QStringLiteral("randomOptions"), .look = mode, .make = [this] { return belowHairline(buildRandomOptions()); }});
        rows.push_back({.key = QStringLiteral("ambiguous"), .look = mode, .make = [this] { return belowHairline(buildAmbiguousRow()); }});
        rows.push_back({.key = QStringLiteral("custom"), .look = mode, .make = [this] { return belowHairline(buildCustomToggleRow()); }});
        rows.push_back({.key = QStringLiteral("customCharset"), .look = mode, .make = [this] {
                            customRow_ = buildCustomCharsetRow();
                            // The row is made in random mode even when the custom charset is off,
                            // so onCustomToggled() only has to show or hide it and the input keeps
                            // its text.
                            customRow_->setVisible(settings_.useCustomCharset);
                            return belowHairline(customRow_);
                        }});
    }
    settingsRows_->update(std::move(rows));
}

QWidget* PasswordGeneratorPanel::buildCountRow()
{
    const PanelMetrics& m = metricsFor(config_.compact);
    const SliderRange range = settings_.mode == GeneratorMode::pin          ? kPinRange
                              : settings_.mode == GeneratorMode::passphrase ? kWordRange
                                                                            : kLengthRange;
    const int value = settings_.mode == GeneratorMode::pin          ? settings_.pinLength
                      : settings_.mode == GeneratorMode::passphrase ? settings_.wordCount
                                                                    : settings_.length;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(m.padX, m.padY - m.countRowTrim, m.padX, m.padY - m.countRowTrim);
    line->setSpacing(kSpace8);
    ZavixTextStyle style = rowLabelStyle();
    style.weight = 600;
    countLabel_ = new ZavixLabel(countText(this, settings_.mode, value), style, ZavixColorRole::text, row);
    // The fixed width keeps the slider from shifting and changing length under the pointer when
    // the text grows, as from 9 to 10 digits.
    countLabel_->setFixedWidth(m.countColumn);
    line->addWidget(countLabel_, 0, Qt::AlignVCenter);
    slider_ = new ZavixSlider(value, range.min, range.max, range.divisions, [this](double v) { onSlider(v); }, row);
    line->addWidget(slider_, 1);
    row->setAccessibleName(countLabel_->text());
    // The slider is what takes the focus: it is named by the label beside it.
    slider_->setAccessibleName(countLabel_->text());
    return row;
}

namespace {

// The box comes without a parent; GeneratorOptionsGrid adopts it.
ZavixCheckbox* optionBox(bool value, std::function<void(bool)> onChanged, const QString& label)
{
    return new ZavixCheckbox(value, std::move(onChanged), label, ZavixCheckboxSize::sm);
}

} // namespace

QWidget* PasswordGeneratorPanel::buildSeparatorRow()
{
    auto* chipsBox = new QWidget;
    auto* chipRow = new QHBoxLayout(chipsBox);
    chipRow->setContentsMargins(kNoMargins);
    chipRow->setSpacing(kSpace6);
    for (const SeparatorChip& chip : kSeparatorChips) {
        const QString value = QString::fromUtf8(chip.value);
        // A chip entry without a face shows a word in the user's language instead, while its value
        // is still what goes into settings_.separator.
        const QString face = chip.face ? QString::fromUtf8(chip.face) : pick(this, QStringLiteral("none"), QStringLiteral("无"));
        auto* button = new SeparatorChipButton(value, face, value == settings_.separator,
                                               [this, value] { setSeparator(value); }, chipsBox);
        // The list was emptied by buildSettings(), so it holds just the chips of this row when
        // setSeparator() walks it.
        chips_.append(button);
        chipRow->addWidget(button);
    }
    chipRow->addStretch(1);
    return labelRow(pick(this, QStringLiteral("Separator"), QStringLiteral("分隔符")), chipsBox, true);
}

QWidget* PasswordGeneratorPanel::buildPassphraseOptions()
{
    capitalizeBox_ = optionBox(
        settings_.capitalize,
        [this](bool on) {
            // The setting is stored before regenerate() because the request is built from
            // settings_; the box is then set to match.
            settings_.capitalize = on;
            capitalizeBox_->setValue(on);
            regenerate();
        },
        pick(this, QStringLiteral("Capitalize"), QStringLiteral("首字母大写")));
    numberBox_ = optionBox(
        settings_.includeNumber,
        [this](bool on) {
            settings_.includeNumber = on;
            numberBox_->setValue(on);
            regenerate();
        },
        pick(this, QStringLiteral("Include number"), QStringLiteral("包含数字")));
    return optionsRow({capitalizeBox_, numberBox_});
}

QWidget* PasswordGeneratorPanel::buildRandomOptions()
{
    // This is the order on screen. The boxes are stored by the value of their CharClass instead,
    // so rearranging this list does not affect classBox().
    const std::pair<CharClass, QString> classes[] = {
        {CharClass::symbols, pick(this, QStringLiteral("Symbols"), QStringLiteral("符号"))},
        {CharClass::digits, pick(this, QStringLiteral("Digits"), QStringLiteral("数字"))},
        {CharClass::uppercase, pick(this, QStringLiteral("Uppercase"), QStringLiteral("大写"))},
        {CharClass::lowercase, pick(this, QStringLiteral("Lowercase"), QStringLiteral("小写"))},
    };
    QList<QWidget*> boxes;
    for (const auto& [c, label] : classes) {
        const CharClass cls = c;
        // classBoxes_ has four slots, so the value of each CharClass used here must lie between 0
        // and 3.
        classBoxes_[int(cls)] = optionBox(settings_.classOn(cls), [this, cls](bool on) { onClassToggled(cls, on); }, label);
        boxes.append(classBoxes_[int(cls)]);
    }
    return optionsRow(boxes);
}

QWidget* PasswordGeneratorPanel::optionsRow(const QList<QWidget*>& boxes)
{
    // Compact panels start at two columns; otherwise all boxes may share a line, which is four for
    // a random password and two for a passphrase. The list must not be empty, as the count becomes
    // the grid's column limit and a divisor.
    auto* grid = new GeneratorOptionsGrid(boxes, config_.compact ? 2 : int(boxes.size()));
    return labelRow(pick(this, QStringLiteral("Options"), QStringLiteral("选项")), grid, true);
}

QWidget* PasswordGeneratorPanel::buildAmbiguousRow()
{
    ambiguousToggle_ = new ZavixToggle(
        settings_.avoidAmbiguous,
        [this](bool on) {
            settings_.avoidAmbiguous = on;
            ambiguousToggle_->setValue(on);
            regenerate();
        },
        true);
    return labelRow(pick(this, QStringLiteral("Avoid ambiguous"), QStringLiteral("避免易混")), ambiguousToggle_, false);
}

QWidget* PasswordGeneratorPanel::buildCustomToggleRow()
{
    customToggle_ = new ZavixToggle(
        settings_.useCustomCharset,
        [this](bool on) {
            // The toggle is set first, and onCustomToggled() then stores the setting, shows or
            // hides the charset row and decides whether a new password is due.
            customToggle_->setValue(on);
            onCustomToggled(on);
        },
        true);
    return labelRow(pick(this, QStringLiteral("Custom charset"), QStringLiteral("自定义字符集")), customToggle_, false);
}

QWidget* PasswordGeneratorPanel::buildCustomCharsetRow()
{
    const PanelMetrics& m = metricsFor(config_.compact);
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(m.padX, m.padY, m.padX, m.padY);
    column->setSpacing(kSpace6);
    column->addWidget(new ZavixLabel(pick(this, QStringLiteral("Charset (ASCII, \u2265 2 unique after dedup)"),
                                          QStringLiteral("字符集(ASCII,去重后 \u2265 2)")),
                                     rowLabelStyle(), ZavixColorRole::textSecondary, row));
    ZavixInputOptions input;
    // The input is made anew each time random mode returns, so what was typed before is put back
    // from settings_.
    input.initialValue = settings_.customCharset;
    input.hint = QStringLiteral("abc123!@#");
    input.monospace = true;
    input.onChanged = [this](const QString& text) { onCustomEdited(text); };
    customInput_ = new ZavixInput(input, row);
    column->addWidget(customInput_);
    return row;
}

// Lays the settings colour over the whole panel and the output colour over its upper part, both
// inside one rounded clip so that neither reaches into the corners.
void PasswordGeneratorPanel::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.setClipPath(clip);
    p.fillRect(rect(), s.fill);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: an output area at y 0
    // with a height of 80 has bottom 79, and the fill needs a height of 80.
    p.fillRect(QRect(0, 0, width(), outputArea_->geometry().bottom() + 1), s.surface);
    // Standing alone it draws its own edge; the popover's card draws one for it.
    if (!config_.compact) {
        // The clip follows the same rounded edge as the outline and could cut into it, so it is
        // lifted before the edge is drawn.
        p.setClipping(false);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadius, Qt::NoBrush, s.border);
    }
}

} // namespace pelmora::ui
