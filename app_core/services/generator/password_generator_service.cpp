/*
 * Generates passwords, passphrases and a simple strength score from one replaceable random source.
 * Characters and words are drawn by asking that source for an index below the size of the set, so
 * the source must stay below its bound. Scores come from length or word count alone, not from the
 * content.
 */
#include "app_core/services/generator/password_generator_service.h"

#include "app_core/services/common/core_failure.h"

#include <QRandomGenerator>
#include <QStringList>

namespace pelmora {

StubPasswordGeneratorService::StubPasswordGeneratorService(RandomBelow random) : random_(std::move(random))
{
    if (!random_)
        random_ = [](quint32 bound) { return QRandomGenerator::system()->bounded(bound); };
}

// Removing the ambiguous characters comes last, so it acts on the classes already added: all four
// give 87 characters, or 82 without "01lIO". No class is emptied by it, so the set is empty only
// when no class is chosen.
QString StubPasswordGeneratorService::charsetFor(const PasswordGenOptions& options)
{
    QString set;
    if (options.lowercase)
        set += QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    if (options.uppercase)
        set += QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (options.digits)
        set += QStringLiteral("0123456789");
    if (options.symbols)
        set += QStringLiteral("!@#$%^&*()-_=+[]{};:,.<>?");
    if (options.avoidAmbiguous) {
        for (QChar c : QStringLiteral("01lIO"))
            set.remove(c);
    }
    return set;
}

const QStringList& StubPasswordGeneratorService::words()
{
    static const QStringList list = {
        QStringLiteral("amber"),  QStringLiteral("bridge"),  QStringLiteral("cobalt"), QStringLiteral("dust"),
        QStringLiteral("echo"),   QStringLiteral("frosty"),  QStringLiteral("glade"),  QStringLiteral("harbor"),
        QStringLiteral("ivory"),  QStringLiteral("jade"),    QStringLiteral("lantern"), QStringLiteral("meadow"),
        QStringLiteral("nimbus"), QStringLiteral("orchid"),  QStringLiteral("pebble"), QStringLiteral("quartz"),
        QStringLiteral("silver"), QStringLiteral("tide"),    QStringLiteral("umber"),  QStringLiteral("vortex"),
    };
    return list;
}

QCoro::Task<GeneratedPassword> StubPasswordGeneratorService::generate(PasswordGenOptions options)
{
    const QString set = charsetFor(options);
    if (set.isEmpty())
        // The core's own refusal, by its reason, so a screen says it in the
        // person's language.
        throw CoreFailureError(CoreErrorKind::invalidInput, wire::reason<wire::R::noCharacterClass>().text());
    QString out;
    // A zero or negative length skips the loop and gives an empty password; the maximum keeps the
    // reservation from going negative.
    out.reserve(std::max(options.length, 0));
    for (int i = 0; i < options.length; ++i)
        out.append(set.at(static_cast<qsizetype>(random_(static_cast<quint32>(set.size())))));
    const int score = options.length < 12 ? 2 : options.length < 16 ? 3 : 4;
    co_return GeneratedPassword{out, score};
}

QCoro::Task<GeneratedPassword> StubPasswordGeneratorService::generatePassphrase(PassphraseGenOptions options)
{
    const QStringList& list = words();
    QStringList picked;
    for (int i = 0; i < options.wordCount; ++i) {
        QString word = list.at(static_cast<qsizetype>(random_(static_cast<quint32>(list.size()))));
        if (options.capitalize)
            word[0] = word[0].toUpper();
        picked.append(word);
    }
    // One digit is added to the end of one random word, as in "amber-tide7-echo". The empty check
    // matters because the draw would otherwise have a bound of zero.
    if (options.includeNumber && !picked.isEmpty()) {
        const auto at = static_cast<qsizetype>(random_(static_cast<quint32>(picked.size())));
        picked[at].append(QChar(u'0' + static_cast<char16_t>(random_(10))));
    }
    const int score = options.wordCount < 4 ? 2 : 4;
    co_return GeneratedPassword{picked.join(options.separator), score};
}

// Length decides: 7 characters give 0, 8 give 1, 12 give 2, and 16 or more give 3.
QCoro::Task<int> StubPasswordGeneratorService::evaluateScore(QString password)
{
    const auto n = password.size();
    co_return n < 8 ? 0 : n < 12 ? 1 : n < 16 ? 2 : 3;
}

} // namespace pelmora
