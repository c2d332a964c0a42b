/*
 * Turns pasted text into account prefills. The text is capped and split into blocks at blank
 * lines, then each line is read either as a label with a value, possibly with more labels inside
 * it, or as a loose line. A Group collects the parts of one account; a repeated label or the end
 * of a block closes it through finish(), which guesses the role of loose lines and moves the parts
 * into the result. Working strings pass through wipeSmartPasteText() along the way, since they may
 * hold passwords.
 */
#include "app_core/services/vault/smart_paste.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace pelmora {

namespace {

enum class Field { url, user, pass, notes };

struct Label {
    QString text; // lower case
    Field field;
    bool nonAscii;
};

struct LabelWords {
    Field field;
    std::vector<const char16_t*> words;
};

// Tried longest first; two labels of one length never both match at one place.
const std::vector<Label>& labels()
{
    // Built once, on first use. The words must be written in lower case because they are compared
    // with lowered text.
    static const std::vector<Label> sorted = [] {
        const std::array<LabelWords, 4> table{{
            {Field::url,
             {u"网址", u"地址", u"链接", u"网站", u"域名", u"网页", u"主页", u"website", u"web site", u"webpage",
              u"web page", u"homepage", u"address", u"domain", u"site", u"url", u"uri", u"link", u"host"}},
            {Field::user,
             {u"用户名", u"登录名", u"登陆名", u"登录账号", u"登陆账号", u"登录邮箱", u"账户", u"帐户", u"账号",
              u"帐号", u"邮箱", u"用户", u"username", u"user name", u"account name", u"login name", u"login id",
              u"loginid", u"user id", u"userid", u"account", u"login", u"email", u"e-mail", u"mail", u"user"}},
            {Field::pass,
             {u"密码", u"登录密码", u"口令", u"password", u"pass phrase", u"passphrase", u"passcode", u"passwd",
              u"secret", u"pwd", u"pass", u"pin"}},
            {Field::notes,
             {u"备注", u"说明", u"注释", u"description", u"comments", u"comment", u"remarks", u"notes", u"note",
              u"remark", u"desc", u"memo"}},
        }};
        std::vector<Label> all;
        for (const LabelWords& group : table) {
            for (const char16_t* word : group.words) {
                const QString text = QString::fromUtf16(word);
                const bool nonAscii = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; });
                all.push_back({text, group.field, nonAscii});
            }
        }
        // Length order matters for labels that begin alike: with "user" ahead of "user name", the
        // line "user name: bob" would give the value "name: bob".
        std::stable_sort(all.begin(), all.end(),
                         [](const Label& a, const Label& b) { return a.text.size() > b.text.size(); });
        return all;
    }();
    return sorted;
}

// Whitespace as the patterns mean it: ASCII whitespace and the ideographic space.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r') || u == u'\x3000';
}

bool isColon(QChar c)
{
    return c == u':' || c == u'\xFF1A';
}

// Separators between a label and its value at the start of a line.
bool isLineSeparator(QChar c)
{
    return isSpace(c) || isColon(c) || c == u'=' || c == u'-';
}

bool hasSpace(const QString& s)
{
    return std::any_of(s.begin(), s.end(), isSpace);
}

// One code unit to one code unit, so positions match the original text.
QString lowerKeepingPositions(const QString& s)
{
    QString out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = s[i].toLower();
    return out;
}

struct Pair {
    Field field;
    QString value;
};

// Reads a label at the start of a line. For "Password: x1" the label is 8 units long, the
// separators move `i` from 8 to 10, and the value is "x1". The value is cut from the original
// text, so its case is kept.
std::optional<Pair> readLabelledLine(const QString& line)
{
    qsizetype from = 0;
    while (from < line.size() && isSpace(line[from]))
        ++from;
    QString text = line.mid(from);
    QString lower = lowerKeepingPositions(text);
    std::optional<Pair> found;
    for (const Label& label : labels()) {
        if (!lower.startsWith(label.text))
            continue;
        qsizetype i = label.text.size();
        while (i < text.size() && isLineSeparator(text[i]))
            ++i;
        // Without a separator the word merely begins like a label, as "sitemap" does with "site";
        // a shorter label may still fit.
        if (i == label.text.size())
            continue;
        // May be empty, as for "password:"; the line still counts as labelled.
        found = Pair{label.field, text.mid(i).trimmed()};
        break;
    }
    wipeSmartPasteText(text);
    wipeSmartPasteText(lower);
    return found;
}

// Where the value continues after an inline label ending at `after`, or -1
// when the label is not followed by a separator there.
qsizetype inlineValueStart(const QString& value, qsizetype after, const Label& label, bool singleLine)
{
    qsizetype i = after;
    while (i < value.size() && isSpace(value[i]))
        ++i;
    // Stricter than at the start of a line: a hyphen does not count, so a hyphen inside a value
    // does not turn the word before it into a label.
    if (i < value.size() && (isColon(value[i]) || value[i] == u'=')) {
        ++i;
        while (i < value.size() && isSpace(value[i]))
            ++i;
        return i;
    }
    // A one-line text may run Chinese labels and values together with spaces only.
    if (singleLine && label.field != Field::notes && label.nonAscii && i > after)
        return i;
    // Spaces alone are not enough for an ASCII label: "my account name" stays one value. In a
    // one-line text, "bob 密码 x1" does split, with the value starting at 7.
    return -1;
}

struct Occurrence {
    qsizetype at = -1;    // where the label starts; -1 for none
    qsizetype next = -1;  // where its value starts
};

// The first counting occurrence of a label after `start`.
Occurrence findInline(const QString& value, const QString& lower, const Label& label, qsizetype start,
                      bool singleLine)
{
    // Starts one past `start` because a counting label needs whitespace before it that belongs to
    // the current value.
    qsizetype at = lower.indexOf(label.text, start + 1);
    while (at > 0) {
        // Keeps the end of a longer word from matching, as "password" would in "mypassword: x".
        if (isSpace(value[at - 1])) {
            const qsizetype next = inlineValueStart(value, at + label.text.size(), label, singleLine);
            if (next >= 0)
                return {at, next};
        }
        at = lower.indexOf(label.text, at + 1);
    }
    return {};
}

// Cuts a value at each further label. From the line "user: bob password: x1" this gets user and
// "bob password: x1"; "password" is found at 4 with its value at 14, which gives user "bob" and
// password "x1".
QList<Pair> splitInline(Field field, const QString& value, bool singleLine)
{
    const std::vector<Label>& all = labels();
    QString lower = lowerKeepingPositions(value);
    // Each label's next occurrence only moves forward as the value is cut, so
    // a long line costs one scan per label.
    std::vector<Occurrence> cached(all.size());
    std::vector<bool> scanned(all.size(), false);
    QList<Pair> pairs;
    qsizetype start = 0;
    while (true) {
        qsizetype best = -1;
        for (size_t i = 0; i < all.size(); ++i) {
            // A cached hit at or before `start` was swallowed by the last cut and is looked up
            // again. A label with no hit stays without one, since a later start cannot reveal
            // more.
            if (!scanned[i] || (cached[i].at >= 0 && cached[i].at <= start)) {
                cached[i] = findInline(value, lower, all[i], start, singleLine);
                scanned[i] = true;
            }
            // Longer labels come first, so a tie keeps the longer one.
            if (cached[i].at >= 0 && (best < 0 || cached[i].at < cached[size_t(best)].at))
                best = qsizetype(i);
        }
        if (best < 0)
            break;
        const Occurrence hit = cached[size_t(best)];
        pairs.append({field, value.mid(start, hit.at - start).trimmed()});
        field = all[size_t(best)].field;
        start = hit.next;
    }
    pairs.append({field, value.mid(start).trimmed()});
    wipeSmartPasteText(lower);
    return pairs;
}

// The parts of one account while its lines are read. Loose lines wait until finish(), when the
// labelled parts are known.
struct Group {
    std::optional<QString> url;
    std::optional<QString> user;
    std::optional<QString> pass;
    QStringList notes;
    QStringList loose; // unlabelled lines, trimmed

    bool assign(Field field, QString value)
    {
        // An empty value is accepted but takes no slot, so after a bare "password:" a loose line
        // can still supply the password.
        if (value.isEmpty())
            return true;
        std::optional<QString>* slot = nullptr;
        switch (field) {
        case Field::notes:
            notes.append(std::move(value));
            return true;
        case Field::url:
            slot = &url;
            break;
        case Field::user:
            slot = &user;
            break;
        case Field::pass:
            slot = &pass;
            break;
        }
        if (slot->has_value())
            return false; // a repeated label starts the next account
        *slot = std::move(value);
        return true;
    }
};

bool looksLikeUrl(const QString& line)
{
    static const QRegularExpression start(QStringLiteral("^(https?://|www\\.)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bareDomain(QStringLiteral("^[a-z0-9][a-z0-9.\\-]*\\.[a-z]{2,}(/\\S*)?$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (start.match(line).hasMatch())
        return true;
    return !hasSpace(line) && !line.contains(u'@') && bareDomain.match(line).hasMatch();
}

bool looksLikeEmail(const QString& line)
{
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return !hasSpace(line) && email.match(line).hasMatch();
}

bool looksLikePassword(const QString& line)
{
    // The lower limit keeps very short words, and the upper one long runs of text, from being
    // taken as a password.
    if (line.size() < 4 || line.size() > 128)
        return false;
    // Printable ASCII without the space, so a sentence of several words ends up in the notes.
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7E; });
}

std::optional<QString> hostOf(const QString& url)
{
    QString host = url.trimmed();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (host.startsWith(scheme, Qt::CaseInsensitive)) {
            host.remove(0, scheme.size());
            break;
        }
    }
    const qsizetype slash = host.indexOf(u'/');
    if (slash >= 0)
        host.truncate(slash);
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        host.remove(0, 4);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

std::optional<SmartPastePrefill> finish(Group& g)
{
    for (QString& line : g.loose) {
        if (!g.url && looksLikeUrl(line))
            g.url = std::move(line);
        else if (!g.user && looksLikeEmail(line))
            g.user = std::move(line);
        else if (!g.pass && (g.url || g.user) && looksLikePassword(line))
            g.pass = std::move(line);
        else
            g.notes.append(std::move(line));
    }
    g.loose.clear();
    std::optional<SmartPastePrefill> out;
    // Notes alone make no account: they are wiped below and nothing is returned.
    if (g.url || g.user || g.pass) {
        SmartPastePrefill p;
        // Must come before the moves below, which empty the strings it reads.
        p.title = g.url ? hostOf(*g.url) : g.user;
        p.url = std::move(g.url);
        p.username = std::move(g.user);
        p.password = std::move(g.pass);
        if (!g.notes.isEmpty())
            p.notes = g.notes.join(u'\n');
        out = std::move(p);
    }
    for (QString& note : g.notes)
        wipeSmartPasteText(note);
    for (std::optional<QString>* slot : {&g.url, &g.user, &g.pass}) {
        if (*slot)
            wipeSmartPasteText(**slot);
    }
    // Needed for reuse: a moved-from optional still has a value, so assign() would see its slot as
    // taken.
    g = Group();
    return out;
}

void finishInto(Group& g, QList<SmartPastePrefill>& out)
{
    if (std::optional<SmartPastePrefill> p = finish(g))
        out.append(std::move(*p));
}

// The text the parser reads: trimmed, and for a huge text only the whole
// blocks before the cap, so no account is read half.
QString boundedText(const QString& text, const QRegularExpression& blockSeparator)
{
    QString trimmed = text.trimmed();
    if (trimmed.size() <= kSmartPasteMaxInput)
        return trimmed;
    QString head = trimmed.left(kSmartPasteMaxInput);
    wipeSmartPasteText(trimmed);
    // Ends as the start of the last separator that lies wholly inside the cap. If there is none it
    // stays -1 and the result is empty, so a huge text without blank lines yields no accounts.
    qsizetype cut = -1;
    QRegularExpressionMatchIterator it = blockSeparator.globalMatch(head);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A separator that runs up to the cap may go on past it.
        if (m.capturedEnd() < head.size())
            cut = m.capturedStart();
    }
    QString kept = cut > 0 ? head.left(cut).trimmed() : QString();
    wipeSmartPasteText(head);
    return kept;
}

void wipeAll(QStringList& list)
{
    for (QString& s : list)
        wipeSmartPasteText(s);
    list.clear();
}

} // namespace

int SmartPastePrefill::accountPartCount() const
{
    return int(url.has_value()) + int(username.has_value()) + int(password.has_value());
}

void SmartPastePrefill::wipe()
{
    for (std::optional<QString>* part : {&title, &url, &username, &password, &notes}) {
        if (*part)
            wipeSmartPasteText(**part);
        // Also drops emptied strings, so accountPartCount() is 0 afterwards.
        part->reset();
    }
}

void wipeSmartPasteText(QString& text)
{
    // A shared buffer is left alone: data() would detach first and zero a fresh copy, not the
    // shared characters. This also lets callers wipe a string that shares its buffer with a result
    // without harming that result. The size is in bytes: 8 characters make 16.
    if (text.isDetached() && !text.isEmpty())
        std::memset(static_cast<void*>(text.data()), 0, size_t(text.size()) * sizeof(QChar));
    text.clear();
}

QList<SmartPastePrefill> parseSmartPasteGroups(const QString& text)
{
    // The middle part takes in further blank lines, so several in a row count as one separator.
    static const QRegularExpression blockSeparator(QStringLiteral("\\r?\\n[\\s\\x{3000}]*\\r?\\n"));
    static const QRegularExpression lineSeparator(QStringLiteral("\\r?\\n"));

    QString body = boundedText(text, blockSeparator);
    QList<SmartPastePrefill> result;
    if (body.isEmpty())
        return result;
    // Decided on the whole trimmed text before it is wiped, not block by block.
    const bool singleLine = !body.contains(u'\n');

    QStringList blocks = body.split(blockSeparator);
    wipeSmartPasteText(body);
    for (QString& block : blocks) {
        Group group;
        QStringList lines = block.split(lineSeparator);
        for (QString& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            std::optional<Pair> labelled = readLabelledLine(line);
            if (!labelled) {
                group.loose.append(line.trimmed());
                continue;
            }
            // Yields at least one pair, the first with the line's own label.
            QList<Pair> pairs = splitInline(labelled->field, labelled->value, singleLine);
            wipeSmartPasteText(labelled->value);
            for (Pair& pair : pairs) {
                // assign() receives a copy, so after a refusal pair.value is still whole for the
                // second try.
                if (group.assign(pair.field, pair.value))
                    continue;
                // Closes the current account, loose lines so far included, and leaves an empty
                // group in which the refused value finds its slot free.
                finishInto(group, result);
                group.assign(pair.field, pair.value);
            }
            for (Pair& pair : pairs)
                wipeSmartPasteText(pair.value);
        }
        // A blank line ends the account, so parts from different blocks are not combined.
        finishInto(group, result);
        wipeAll(lines);
    }
    wipeAll(blocks);
    return result;
}

} // namespace pelmora
