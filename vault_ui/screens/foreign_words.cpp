#include "vault_ui/screens/foreign_words.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

namespace pelmora::ui {

namespace {

// Names the Chinese texts keep as they are.
const QSet<QString>& keptNames()
{
    static const QSet<QString> names = {
        // The product, and the services, browsers and apps it works with.
        QStringLiteral("Pelmora"), QStringLiteral("pelmora"), QStringLiteral("Dropbox"), QStringLiteral("OneDrive"), QStringLiteral("iCloud"),
        QStringLiteral("WebDAV"), QStringLiteral("NextCloud"), QStringLiteral("MinIO"), QStringLiteral("KeePass"),
        QStringLiteral("LastPass"), QStringLiteral("Bitwarden"), QStringLiteral("1Password"), QStringLiteral("Chrome"),
        QStringLiteral("Firefox"), QStringLiteral("Safari"), QStringLiteral("Edge"), QStringLiteral("Brave"),
        QStringLiteral("Claude"), QStringLiteral("Desktop"), QStringLiteral("Cursor"), QStringLiteral("Cline"),
        QStringLiteral("Linux"), QStringLiteral("macOS"), QStringLiteral("Windows"), QStringLiteral("Touch"),
        // "Have I Been Pwned", the breach service.
        QStringLiteral("Have"), QStringLiteral("Been"), QStringLiteral("Pwned"),
        // Formats, protocols and algorithms.
        QStringLiteral("Argon2"), QStringLiteral("ArcFour"), QStringLiteral("Base32"), QStringLiteral("Ed25519"),
        QStringLiteral("OAuth"), QStringLiteral("otpauth"), QStringLiteral("totp"), QStringLiteral("http"),
        QStringLiteral("https"), QStringLiteral("zip"), QStringLiteral("MiB"), QStringLiteral("Markdown"),
        QStringLiteral("zxcvbn"), QStringLiteral("chmod"),
        // Key names.
        QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("Alt"), QStringLiteral("Esc"),
        QStringLiteral("Enter"), QStringLiteral("Tab"), QStringLiteral("Space"), QStringLiteral("Super"),
        QStringLiteral("Cmd"), QStringLiteral("Backspace"),
    };
    return names;
}

// Capitals read as English words, not as acronyms.
const QSet<QString>& shoutedWords()
{
    static const QSet<QString> words = {QStringLiteral("OK"), QStringLiteral("ON"), QStringLiteral("OFF"),
                                        QStringLiteral("NEW"), QStringLiteral("ALL"), QStringLiteral("AND"),
                                        QStringLiteral("OR"), QStringLiteral("THE"), QStringLiteral("YES"),
                                        QStringLiteral("NO")};
    return words;
}

bool isAcronym(const QString& word)
{
    static const QRegularExpression acronym(QStringLiteral("^[0-9A-Z]*[A-Z][0-9A-Z]*$"));
    return word.size() <= 6 && acronym.match(word).hasMatch() && !shoutedWords().contains(word);
}

// A token that names a place or a file rather than saying something.
bool isAddressOrFile(const QString& token)
{
    if (token.contains(u'/') || token.contains(u'\\') || token.contains(u'@') || token.contains(QLatin1String("://")))
        return true;
    // "github.com", "export.data", ".qzvault", "*.csv"
    static const QRegularExpression dotted(QStringLiteral("[A-Za-z0-9*]?\\.[A-Za-z0-9]"));
    return dotted.match(token).hasMatch();
}

} // namespace

QStringList foreignWords(const QString& text)
{
    // A link with a scheme ("javascript:…", "mailto:…") is an address, and a
    // hyphenated lower-case word is a command or an id ("install-mcp-host").
    static const QRegularExpression schemed(QStringLiteral("(?<![A-Za-z])[a-z][a-z0-9+.-]{1,15}:(?=\\S)[^\\s]+"));
    static const QRegularExpression command(QStringLiteral("(?<![A-Za-z])[a-z0-9]+(?:-[a-z0-9]+)+(?![A-Za-z])"));
    QString plain = text;
    plain.replace(schemed, QStringLiteral(" "));
    plain.replace(command, QStringLiteral(" "));
    static const QRegularExpression separators(QStringLiteral("[\\s,;:!?()\\[\\]{}<>\"'“”‘’「」『』《》()、,。;:!?·—–…]+"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z0-9]*[A-Za-z][A-Za-z0-9]*"));
    QStringList found;
    for (const QString& token : plain.split(separators, Qt::SkipEmptyParts)) {
        if (isAddressOrFile(token))
            continue;
        for (auto it = word.globalMatch(token); it.hasNext();) {
            const QString w = it.next().captured();
            qsizetype letters = 0;
            for (const QChar c : w)
                letters += c.isLetter() ? 1 : 0;
            if (letters < 2 || keptNames().contains(w) || isAcronym(w))
                continue;
            found << w;
        }
    }
    return found;
}

namespace {

// Every text a person sees or hears in the visible widgets under root.
QStringList shownTexts(const QWidget* root)
{
    QStringList out;
    QList<const QWidget*> widgets{root};
    for (QWidget* w : root->findChildren<QWidget*>())
        widgets << w;
    for (const QWidget* w : widgets) {
        if (!w->isVisible())
            continue;
        out << w->accessibleName() << w->accessibleDescription() << w->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(w))
            out << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            out << button->text();
        if (const auto* field = qobject_cast<const QLineEdit*>(w); field && field->text().isEmpty())
            out << field->placeholderText();
    }
    out.removeAll(QString());
    out.removeDuplicates();
    return out;
}

} // namespace

QStringList foreignTextsIn(const QWidget* root)
{
    QStringList out;
    for (const QString& text : shownTexts(root)) {
        const QStringList words = foreignWords(text);
        if (!words.isEmpty())
            out << text + QStringLiteral(" [") + words.join(u' ') + QLatin1Char(']');
    }
    return out;
}

QStringList chineseTextsIn(const QWidget* root)
{
    static const QRegularExpression han(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    QStringList out;
    for (const QString& text : shownTexts(root))
        if (text.contains(han))
            out << text;
    return out;
}

} // namespace pelmora::ui
