#include "vault_ui/screens/foreign_words.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

TEST(ForeignWords, EnglishIsFoundAndNamesAddressesFilesAndKeysAreKept)
{
    struct Case {
        const char* text;
        QStringList words;
    };
    const Case cases[] = {
        {"同步 失败", {}},
        {"Sync failed: 服务器地址", {u"Sync"_s, u"failed"_s}},
        {"配置不完整:endpoint", {u"endpoint"_s}},
        // Names the Chinese texts keep, acronyms, and capitals that are words.
        {"用 WebDAV、Dropbox 或 OneDrive 同步;Touch ID 解锁", {}},
        {"导出 JSON / CSV,AES 与 Argon2 加密", {}},
        {"点 OK 继续", {u"OK"_s}},
        // Addresses, paths and file names.
        {"例:https://dav.jianguoyun.com/dav/", {}},
        {"发送到 alice@example.com", {}},
        {"保存为 Pelmora.qzvault 或 *.csv,放在 /home/a/Documents", {}},
        // Key names, and a single letter of a shortcut.
        {"按 Ctrl+Shift+L 打开", {}},
        {"按 Ctrl+Open 打开", {u"Open"_s}},
        // A link with a scheme, and a command.
        {"无法打开:javascript:alert(1)", {}},
        {"运行 pelmora install-mcp-host 并重启", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(foreignWords(QString::fromUtf8(c.text)), c.words);
    }
}

TEST(ForeignWords, TheWalkReadsWhatIsShownAndLeavesWhatWasTypedAndHidden)
{
    QWidget root;
    auto* label = new ZavixLabel(u"保险库"_s, ZavixTextStyles::body(), ZavixColorRole::text, &root);
    auto* button = new ZavixButton(u"Save"_s, [] {}, &root);
    auto* typed = new QLineEdit(&root);
    typed->setPlaceholderText(u"名称"_s);
    typed->setText(u"My own words"_s);
    auto* empty = new QLineEdit(&root);
    empty->setPlaceholderText(u"Search"_s);
    auto* hidden = new QLabel(u"Hidden words"_s, &root);
    auto* tip = new QWidget(&root);
    tip->setToolTip(u"Copy"_s);
    root.show();
    hidden->hide();
    Q_UNUSED(label);
    Q_UNUSED(button);
    const QStringList found = foreignTextsIn(&root);
    EXPECT_EQ(found, (QStringList{u"Save [Save]"_s, u"Search [Search]"_s,
                                  u"Copy [Copy]"_s}));
    // The typed field's hint is not shown while it holds text.
    EXPECT_EQ(chineseTextsIn(&root), QStringList{u"保险库"_s});
}

} // namespace
} // namespace pelmora::ui
