#pragma once

#include "design_system/components/zavix_text_controller.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/input_tokens.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace pelmora {

class OuterDecorationEffect;
class SecureInputBridge;
class ZavixIconButton;


enum class ZavixKeyboardType { text, multiline, url, email, number };
enum class ZavixCapitalization { none, words, sentences, characters };

struct ZavixInputOptions {
    // The text; without one the input keeps its own, seeded by initialValue.
    ZavixTextController* controller = nullptr;
    QString initialValue;
    QString hint;
    std::optional<ZavixIcons> prefixIcon;
    QWidget* suffix = nullptr; // taken over by the input
    bool monospace = false;
    bool obscure = false; // also ties the input to secure keyboard entry
    // An eye that shows and hides the text (also Alt+F8 in the editor). It is
    // the suffix; a caller with a suffix of its own puts revealButton() in it
    // and then hands the whole over with setSuffix().
    bool revealable = false;
    QString revealName;  // the eye's name while the text is hidden ("Show password")
    QString concealName; // and while it is shown ("Hide password")
    qreal revealSize = 28;
    std::function<void(bool shown)> onRevealChanged;
    bool large = false;
    bool readOnly = false;
    bool error = false;
    std::function<void(const QString&)> onChanged;
    std::optional<ZavixKeyboardType> keyboardType;
    ZavixCapitalization textCapitalization = ZavixCapitalization::none;
    bool autocorrect = false;
    std::function<void(const QString&)> onSubmitted;
    int maxLines = 1;
    int minLines = 0;
    bool autofocus = false;
};

// The one text input: a rounded box holding an optional glyph, the editor
// and an optional suffix. An obscured input turns secure keyboard entry on
// through the window's SecureInputBridge while it has focus.
class ZavixInput : public ThemedWidget {
    Q_OBJECT
public:
    explicit ZavixInput(ZavixInputOptions options = {}, QWidget* parent = nullptr,
                        const ZavixInputMetrics& metrics = kInputMetrics);
    const ZavixInputMetrics& metrics() const { return metrics_; }
    ~ZavixInput() override;

    QString text() const;
    void setText(const QString& text);
    ZavixTextController* controller() const { return controller_; }

    void setError(bool error);
    bool hasError() const { return options_.error; }
    void setObscure(bool obscure);
    bool isObscured() const { return options_.obscure; }
    // The eye of a revealable input (else null), and what pressing it does.
    ZavixIconButton* revealButton() const { return reveal_; }
    void toggleReveal();
    void setSuffix(QWidget* suffix);
    // Read-only when asked, or when nobody can see the text change (no
    // controller and no change callback): such an input only shows its value.
    bool isReadOnly() const;
    bool isMultiLine() const { return options_.maxLines != 1; }
    // True while this input has secure keyboard entry switched on.
    bool isSecureOn() const { return secureOn_; }
    // Box and focus ring, for tests and the gallery.
    bool showsFocusRing() const;
    qreal borderWidth() const;
    QColor borderColor() const;

    // The embedded editor (a QLineEdit, or a QPlainTextEdit for several lines).
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return line_; }
    QPlainTextEdit* textEdit() const { return multi_; }
    void focusEditor();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void submitted(const QString& text);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void themeChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildEditor();
    void applyEditorLook();
    // Everything the theme colours: the editor's palette and the line's colours.
    void applyColors();
    // The per-character colours of a coloured password, from its text.
    void applyLineColors();
    void onFocusChanged(bool focused);
    // The line's text and its shown copy (the text itself while revealed) are
    // held across a change, so that the buffers the line lets go end with us
    // and are wiped; Qt frees its own as they are.
    void holdLine();
    void releaseLine();
    void onEditorText(const QString& text);
    void onControllerText(const QString& text);
    void refreshDecoration();
    void refreshRevealButton();
    QFont editorFont() const;
    // The editor's font for what it holds: a monospace input shows its hint
    // in the text face, as words rather than a value.
    void applyEditorFont();
    qreal boxHeight() const;
    // The box that shows `lines` lines of the multi-line editor, each
    // lineSpacing tall (the font's own when none).
    int linesHeight(int lines, qreal lineSpacing = 0) const;
    // A box with minLines grows with its text from minLines to maxLines, then scrolls.
    void fitLines();
    // The line's hint, cut after its last whole term that fits when the
    // whole hint does not.
    void fitHint();

    const ZavixInputMetrics& metrics_;
    ZavixInputOptions options_;
    QPointer<ZavixTextController> controller_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    bool focused_ = false;
    bool secureOn_ = false;
    bool syncing_ = false;
    QPointer<SecureInputBridge> secureBridge_;
    ZavixIconButton* reveal_ = nullptr;
    QString heldText_;
    QString heldShown_;
    OuterDecorationEffect* decoration_;
};

} // namespace pelmora
