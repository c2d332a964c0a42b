#pragma once

#include "vault_ui/generator/generator_settings.h"

#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class ColoredPasswordText;
class PasswordStrengthMeter;
class ZavixCheckbox;
class ZavixIconButton;
class ZavixInput;
class ZavixLabel;
class ZavixSlider;
class ZavixToggle;
} // namespace pelmora

namespace pelmora::ui {

class KeptColumn;

// The label of a generator mode.
QString generatorModeLabel(const QWidget* context, GeneratorMode mode);

// The pill that shows the mode and opens the mode menu.
class GeneratorModePill : public ZavixInteractive {
    Q_OBJECT
public:
    GeneratorModePill(QString label, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setLabel(QString label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    QString label_;
    std::function<void()> onTap_;
};

// One separator chip.
class SeparatorChipButton : public ZavixInteractive {
    Q_OBJECT
public:
    SeparatorChipButton(QString value, QString face, bool selected, std::function<void()> onTap,
                        QWidget* parent = nullptr);
    const QString& value() const { return value_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    QString value_;
    QString face_;
    bool selected_;
    std::function<void()> onTap_;
};

struct PasswordGeneratorPanelConfig {
    // Shown (and scored) instead of a first generated value.
    std::optional<QString> initialPassword;
    // The tighter layout of the popover and the sheet.
    bool compact = false;
    std::function<void(const QString&)> onGenerated;
    // When given, the output row has a copy button.
    std::function<void(const QString&)> onCopy;
    // The initial value comes from a masked field: it is shown masked, with
    // a reveal button, until revealed or replaced.
    bool maskInitial = false;
};

// The one generator surface: the current secret with its strength, a button
// for another, and the settings of the three modes. Every change asks the
// generator service for a new value; only the reply to the newest request
// is shown. Keeps nothing between panels.
class PasswordGeneratorPanel : public ThemedWidget {
    Q_OBJECT
public:
    using Config = PasswordGeneratorPanelConfig;

    PasswordGeneratorPanel(rx::Container& container, Config config, QWidget* parent = nullptr);
    ~PasswordGeneratorPanel() override;

    const GeneratorSettings& settings() const { return settings_; }
    GeneratorMode mode() const { return settings_.mode; }
    const QString& output() const { return output_; }
    int score() const { return score_; }
    bool isCompact() const { return config_.compact; }

    void regenerate();
    void setMode(GeneratorMode mode);
    // The mode menu, anchored to the mode pill.
    void openModeMenu();

    // The controls, for hosts and tests.
    GeneratorModePill* modePill() const { return modePill_; }
    ZavixSlider* slider() const { return slider_; }
    ZavixCheckbox* classBox(CharClass c) const;
    ZavixToggle* ambiguousToggle() const { return ambiguousToggle_; }
    ZavixToggle* customToggle() const { return customToggle_; }
    ZavixInput* customInput() const { return customInput_; }
    QList<SeparatorChipButton*> separatorChips() const { return chips_; }
    ZavixIconButton* regenerateButton() const { return regenerate_; }
    ZavixIconButton* copyButton() const { return copy_; }
    ZavixIconButton* revealButton() const { return reveal_; }
    PasswordStrengthMeter* meter() const { return meter_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    void buildSettings();
    void showOutput();
    void apply(const GeneratedPassword& reply);
    void evaluateInitial();
    void onSlider(double value);
    void onClassToggled(CharClass c, bool on);
    void onCustomToggled(bool on);
    void onCustomEdited(const QString& text);
    void setSeparator(const QString& value);

    QWidget* labelRow(const QString& label, QWidget* control, bool stretchControl);
    // A row of the settings under the hairline that parts it from the one above.
    QWidget* belowHairline(QWidget* row);
    QWidget* buildCountRow();
    QWidget* buildSeparatorRow();
    QWidget* buildPassphraseOptions();
    QWidget* buildRandomOptions();
    // Checkboxes in a grid: one line when wide, two columns when compact or narrow.
    QWidget* optionsRow(const QList<QWidget*>& boxes);
    QWidget* buildAmbiguousRow();
    QWidget* buildCustomToggleRow();
    QWidget* buildCustomCharsetRow();

    rx::Container& container_;
    Config config_;
    GeneratorSettings settings_;
    int counter_ = 0;
    QString output_;
    int score_ = 0;

    QVBoxLayout* root_ = nullptr;
    QWidget* outputArea_ = nullptr;
    ColoredPasswordText* outputText_ = nullptr;
    ZavixLabel* emptyText_ = nullptr;
    ZavixIconButton* regenerate_ = nullptr;
    ZavixIconButton* copy_ = nullptr;
    ZavixIconButton* reveal_ = nullptr;
    bool masked_ = false;
    PasswordStrengthMeter* meter_ = nullptr;
    QWidget* settingsArea_ = nullptr;
    QVBoxLayout* settingsLayout_ = nullptr;
    // The settings' rows: the type and count rows stay, the mode's own rows follow the mode.
    std::unique_ptr<KeptColumn> settingsRows_;

    GeneratorModePill* modePill_ = nullptr;
    ZavixSlider* slider_ = nullptr;
    ZavixLabel* countLabel_ = nullptr;
    ZavixCheckbox* classBoxes_[4] = {};
    ZavixCheckbox* capitalizeBox_ = nullptr;
    ZavixCheckbox* numberBox_ = nullptr;
    ZavixToggle* ambiguousToggle_ = nullptr;
    ZavixToggle* customToggle_ = nullptr;
    ZavixInput* customInput_ = nullptr;
    QWidget* customRow_ = nullptr;
    QList<SeparatorChipButton*> chips_;
};

} // namespace pelmora::ui
