/*
 * Builds the printable recovery sheet as one self-contained HTML string with its style inline.
 * buildKitForCurrentAccount gathers the account's values, waits for the fingerprint and hands
 * everything to buildEmergencyKitHtml, which picks one language table and appends the page from
 * top to bottom. Values that vary pass through escapeHtml on their way in, while the fixed texts
 * and the style are inserted raw. Nothing here saves or prints the page: the caller receives the
 * string, recovery key included.
 */
#include "vault_ui/utils/emergency_kit.h"

#include "app_core/services/common/data_directory.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/common/service_providers.h"
#include "platform/clock/scheduler.h"

#include <QDateTime>
#include <QDir>
#include <QWidget>

namespace pelmora::ui {

namespace {

// Escapes & < > " ' so a value can never become markup.
QString escapeHtml(const QString& value)
{
    QString out;
    out.reserve(value.size());
    // A single pass over the input, so the ampersand of an entity just written is not read back
    // and escaped twice.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Read up to its terminating null and inserted without the placeholder step. The class names have
// to match those written in buildEmergencyKitHtml: blank draws the ruled line for handwriting,
// warn tints a card.
const char16_t kStyle[] =
    u"  body { font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, \"PingFang SC\", "
    u"\"Microsoft YaHei\", sans-serif; max-width: 640px; margin: 40px auto; padding: 0 24px; color: #1a2233; }\n"
    u"  h1 { font-size: 26px; margin-bottom: 4px; }\n"
    u"  .sub { color: #667; margin-bottom: 28px; }\n"
    u"  .card { border: 1.5px solid #ccd3e0; border-radius: 12px; padding: 18px 20px; margin-bottom: 16px; }\n"
    u"  .card h2 { font-size: 15px; margin: 0 0 10px; color: #345; }\n"
    u"  .blank { border-bottom: 1.5px solid #99a5bb; height: 28px; margin: 8px 0 4px; }\n"
    u"  .hint { font-size: 12.5px; color: #778; line-height: 1.6; }\n"
    u"  .warn { background: #fff7ed; border-color: #f5c98a; }\n"
    u"  .meta { display: flex; gap: 24px; font-size: 13px; color: #556; margin-bottom: 20px; }\n"
    u"  ol { padding-left: 20px; line-height: 1.8; font-size: 13.5px; }\n"
    u"  @media print { body { margin: 12px auto; } }\n";

// The page's texts in one language; %1 stands for the product, %2 for the
// Linux data folder, where a text names them.
struct KitTexts {
    // Both tables below fill these members by position. All have one type, so swapped strings
    // still compile, and a string left out shifts the later ones up and leaves step3 null.
    const char16_t* heading;
    const char16_t* introduction;
    const char16_t* generated;
    const char16_t* fingerprint;
    const char16_t* keyHeading;
    const char16_t* keyWarning;
    const char16_t* masterHeading;
    const char16_t* noCopy;
    const char16_t* backupHeading;
    const char16_t* backupExplanation;
    const char16_t* dataHeading;
    const char16_t* dataItem1;
    const char16_t* dataItem2;
    const char16_t* recoveryHeading;
    const char16_t* step1;
    const char16_t* step2;
    const char16_t* step3;
};

// These texts reach the page unescaped, so a new one must not hold a raw ampersand or angle
// bracket. A % before anything but 1 or 2, as in %APPDATA%, is kept as it is.
constexpr KitTexts kEmergencyKitEnglish{
    u"%1 Emergency Kit",
    u"Print this or keep it somewhere safe (a safe, an encrypted USB drive). If you forget your master password, "
    u"this sheet decides whether you can get your data back.",
    u"Generated: ",
    u"Account fingerprint: ",
    u"Recovery key — enter this whole string on the unlock screen to reset a forgotten master password",
    u"This key opens your vault. Keep it only on this sheet or printout — never photograph it or upload it to cloud "
    u"storage.",
    u"Master password — write it by hand; don't type it into a file",
    u"%1 never uploads your master password and keeps no copy of it.",
    u"Recovery backup password — the separate password you set in Settings → Import / Export",
    u"The recovery backup (.qzvault) is your last resort beyond the recovery key — you only truly lose data if both "
    u"are gone. Note where you stored the file below.",
    u"Where your data lives",
    u"On this device: ~/Library/Application Support/pelmora/ on macOS, %APPDATA%\\\\pelmora\\\\ on Windows, %2 on "
    u"Linux.",
    u"If sync is set up (WebDAV / local folder), an encrypted copy also lives there — note the sync location below.",
    u"How to recover",
    u"You remember the master password: install %1 on any device and unlock; on a new device pick “Connect an "
    u"existing vault from sync” on the welcome screen.",
    u"You forgot it: on the unlock screen tap “Forgot master password?”, enter the recovery key above, then set a new "
    u"one — your data is untouched.",
    u"The recovery key is gone too: last resort is Settings → Import / Export → Restore from encrypted backup, "
    u"opening the .qzvault file with your backup password.",
};

// Needs an entry for each one in the English table, in the same order and under the same
// placeholder rules.
constexpr KitTexts kEmergencyKitChinese{
    u"%1 应急套件",
    u"打印或保存到安全的地方(保险柜 / 加密 U 盘)。忘记主密码时,这张纸决定你能不能找回数据。",
    u"生成日期:",
    u"账户指纹:",
    u"恢复密钥(忘记主密码时,在解锁页输入这一整串即可重设主密码)",
    u"这串密钥等同一把能打开保险库的钥匙 —— 只保存在这份文件/打印件上,务必放安全的地方,不要拍照上传网盘。",
    u"主密码(请手写,不要打字存在电脑里)",
    u"%1 从不上传你的主密码,也没有任何副本。",
    u"恢复备份密码(在 App「设置 → 导入 / 导出」创建恢复备份时另设的密码)",
    u"恢复备份(.qzvault 文件)是恢复密钥之外的最后一道保险 —— 两样都丢才会真正丢数据。创建后把备份文件的存放位置也记在下面。",
    u"数据在哪里",
    u"本机:macOS 在 ~/Library/Application Support/pelmora/,Windows 在 %APPDATA%\\\\pelmora\\\\,Linux 在 %2。",
    u"已配置同步(WebDAV / 本地文件夹)时,远端也有一份加密副本 —— 把同步地址记在下面。",
    u"如何恢复",
    u"记得主密码:任意设备安装 %1 → 输入主密码解锁;新设备可在欢迎页选「从同步连接已有保险库」。",
    u"忘记主密码:解锁页点「忘记主密码?」→ 输入上面的恢复密钥 → 设一个新主密码,数据原样保留。",
    u"恢复密钥也丢了:最后一条路是「设置 → 导入 / 导出 → 从加密备份恢复」,用恢复备份密码打开 .qzvault 文件。",
};

} // namespace

// Appends the page in reading order: heading and meta line, recovery key, master password, backup
// password, data location, recovery steps. An invalid date leaves nothing after the "Generated"
// label, since its text form is empty.
QString buildEmergencyKitHtml(const QString& productName, const QString& fingerprint, const QDate& date,
                              const AppLocalizations& l10n, const QString& recoveryKey, const QString& linuxDataDir)
{
    // The same flag sets the lang attribute further down, so the declared language agrees with the
    // texts.
    const KitTexts& t = l10n.isZh() ? kEmergencyKitChinese : kEmergencyKitEnglish;
    // Escaped here, because the lambda below puts these two into the fixed texts without further
    // escaping.
    const QString product = escapeHtml(productName);
    const QString dataDir = escapeHtml(linuxDataDir);
    // Fills the placeholders in one pass, so a value holding "%2" stays as it is.
    const auto text = [&](const char16_t* fixed) {
        const QString source = QString::fromUtf16(fixed);
        QString out;
        for (qsizetype i = 0; i < source.size(); ++i) {
            // At the last character this is a null QChar, which matches neither digit, so a
            // closing % is copied.
            const QChar next = i + 1 < source.size() ? source.at(i + 1) : QChar();
            // In "%1 Emergency Kit" with the product Pelmora, the % at index 0 and the 1 after it
            // give way to the name, and the loop goes on at index 2: "Pelmora Emergency Kit".
            if (source.at(i) == u'%' && (next == u'1' || next == u'2')) {
                out += next == u'1' ? product : dataDir;
                ++i;
            } else {
                out += source.at(i);
            }
        }
        return out;
    };
    const QString dateText = date.toString(QStringLiteral("yyyy-MM-dd"));
    const QString heading = text(t.heading);

    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n");
    const QString lang = l10n.isZh() ? QStringLiteral("zh") : QStringLiteral("en");
    html += QStringLiteral("<html lang=\"") + lang + QStringLiteral("\">\n");
    html += QStringLiteral("<head>\n<meta charset=\"utf-8\">\n");
    html += QStringLiteral("<title>") + heading + QStringLiteral("</title>\n");
    html += QStringLiteral("<style>\n") + QString::fromUtf16(kStyle) + QStringLiteral("</style>\n");
    html += QStringLiteral("</head>\n<body>\n");
    html += QStringLiteral("  <h1>") + heading + QStringLiteral("</h1>\n");
    html += QStringLiteral("  <div class=\"sub\">") + text(t.introduction) + QStringLiteral("</div>\n");
    html += QStringLiteral("  <div class=\"meta\">\n");
    html += QStringLiteral("    <span>") + text(t.generated) + escapeHtml(dateText) + QStringLiteral("</span>\n");
    html += QStringLiteral("    <span>") + text(t.fingerprint) + escapeHtml(fingerprint) + QStringLiteral("</span>\n");
    html += QStringLiteral("  </div>\n");

    html += QStringLiteral("\n  <div class=\"card warn\">\n");
    html += QStringLiteral("    <h2>") + text(t.keyHeading) + QStringLiteral("</h2>\n");
    // The letter spacing is style alone: no characters are added to the key, which has to be typed
    // back exactly.
    html += QStringLiteral("    <div style=\"font-size:20px;letter-spacing:2px;font-weight:600;margin:10px 0 6px;\">")
            + escapeHtml(recoveryKey) + QStringLiteral("</div>\n");
    html += QStringLiteral("    <div class=\"hint\">") + text(t.keyWarning) + QStringLiteral("</div>\n");
    html += QStringLiteral("  </div>\n");

    html += QStringLiteral("\n  <div class=\"card warn\">\n");
    html += QStringLiteral("    <h2>") + text(t.masterHeading) + QStringLiteral("</h2>\n");
    // Left for handwriting, as the heading asks; the master password is not among this function's
    // parameters.
    html += QStringLiteral("    <div class=\"blank\"></div>\n");
    html += QStringLiteral("    <div class=\"hint\">") + text(t.noCopy) + QStringLiteral("</div>\n");
    html += QStringLiteral("  </div>\n");

    html += QStringLiteral("\n  <div class=\"card\">\n");
    html += QStringLiteral("    <h2>") + text(t.backupHeading) + QStringLiteral("</h2>\n");
    html += QStringLiteral("    <div class=\"blank\"></div>\n");
    html += QStringLiteral("    <div class=\"hint\">") + text(t.backupExplanation) + QStringLiteral("</div>\n");
    // The first line is for the backup password, this one for where the file is kept, which the
    // explanation asks the reader to note. The data card ends with a line for the sync location in
    // the same way.
    html += QStringLiteral("    <div class=\"blank\"></div>\n");
    html += QStringLiteral("  </div>\n");

    html += QStringLiteral("\n  <div class=\"card\">\n");
    html += QStringLiteral("    <h2>") + text(t.dataHeading) + QStringLiteral("</h2>\n");
    html += QStringLiteral("    <ol>\n");
    html += QStringLiteral("      <li>") + text(t.dataItem1) + QStringLiteral("</li>\n");
    html += QStringLiteral("      <li>") + text(t.dataItem2) + QStringLiteral("</li>\n");
    html += QStringLiteral("    </ol>\n");
    html += QStringLiteral("    <div class=\"blank\"></div>\n");
    html += QStringLiteral("  </div>\n");

    html += QStringLiteral("\n  <div class=\"card\">\n");
    html += QStringLiteral("    <h2>") + text(t.recoveryHeading) + QStringLiteral("</h2>\n");
    html += QStringLiteral("    <ol>\n");
    // The list numbers its items by position, so the order in the braces is the order on paper:
    // password remembered, password forgotten, recovery key lost.
    for (const char16_t* step : {t.step1, t.step2, t.step3})
        html += QStringLiteral("      <li>") + text(step) + QStringLiteral("</li>\n");
    html += QStringLiteral("    </ol>\n");
    html += QStringLiteral("  </div>\n");
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

// Shortens the path only at a folder boundary: with the home /home/me, /home/me/data becomes
// ~/data/, while /home/me2/data only gains its closing slash.
QString kitDataDirectory()
{
    QString dir = dataDirectory();
    // cleanPath drops a trailing slash, so adding one below gives the right prefix to compare.
    const QString home = QDir::cleanPath(QDir::homePath());
    // A home of / is left out, or a data folder of / would turn into ~.
    if (home != QStringLiteral("/") && (dir == home || dir.startsWith(home + QLatin1Char('/'))))
        dir = QStringLiteral("~") + dir.mid(home.size());
    // A folder, written like the macOS one beside it.
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// The container is used only before the co_await. recoveryKey is taken by value, so it lives in
// the coroutine's frame however long the lookup takes.
QCoro::Task<QString> buildKitForCurrentAccount(QWidget* ctx, rx::Container& container, QString recoveryKey)
{
    // The language is read before awaiting: the screen may be gone after.
    const AppLocalizations& l10n = AppLocalizations::of(ctx);
    // The shared pointer keeps the service alive while the lookup is suspended.
    const std::shared_ptr<VaultInfoService> service = container.read(vaultInfoServiceProvider);
    // Read before the wait, so the sheet shows the day the kit was asked for even if the lookup
    // ends after midnight.
    const qint64 nowMs = container.scheduler().nowMs();

    QCoro::Task<std::optional<QString>> lookup = service->accountFingerprint();
    const std::optional<QString> fingerprint = co_await lookup;

    // Converted in the local time zone, so the day matches the user's calendar.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    const QString product = pick(l10n, QStringLiteral("Pelmora"), QStringLiteral("岚匣"));
    const QString html = buildEmergencyKitHtml(product, fingerprint.value_or(QStringLiteral("—")), today, l10n,
                                               recoveryKey, kitDataDirectory());
    co_return html;
}

} // namespace pelmora::ui
