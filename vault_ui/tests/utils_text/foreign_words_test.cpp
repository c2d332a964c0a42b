#include "vault_ui/screens/foreign_words.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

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
        {"Sync failed: 服务器地址", {QStringLiteral("Sync"), QStringLiteral("failed")}},
        {"配置不完整:endpoint", {QStringLiteral("endpoint")}},
        // Names the Chinese texts keep, acronyms, and capitals that are words.
        {"用 WebDAV、Dropbox 或 OneDrive 同步;Touch ID 解锁", {}},
        {"导出 JSON / CSV,AES 与 Argon2 加密", {}},
        {"点 OK 继续", {QStringLiteral("OK")}},
        // Addresses, paths and file names.
        {"例:https://dav.jianguoyun.com/dav/", {}},
        {"发送到 alice@example.com", {}},
        {"保存为 Pelmora.qzvault 或 *.csv,放在 /home/a/Documents", {}},
        // Key names, and a single letter of a shortcut.
        {"按 Ctrl+Shift+L 打开", {}},
        {"按 Ctrl+Open 打开", {QStringLiteral("Open")}},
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
    auto* label = new ZavixLabel(QStringLiteral("保险库"), ZavixTextStyles::body(), ZavixColorRole::text, &root);
    auto* button = new ZavixButton(QStringLiteral("Save"), [] {}, &root);
    auto* typed = new QLineEdit(&root);
    typed->setPlaceholderText(QStringLiteral("名称"));
    typed->setText(QStringLiteral("My own words"));
    auto* empty = new QLineEdit(&root);
    empty->setPlaceholderText(QStringLiteral("Search"));
    auto* hidden = new QLabel(QStringLiteral("Hidden words"), &root);
    auto* tip = new QWidget(&root);
    tip->setToolTip(QStringLiteral("Copy"));
    root.show();
    hidden->hide();
    Q_UNUSED(label);
    Q_UNUSED(button);
    const QStringList found = foreignTextsIn(&root);
    EXPECT_EQ(found, (QStringList{QStringLiteral("Save [Save]"), QStringLiteral("Search [Search]"),
                                  QStringLiteral("Copy [Copy]")}));
    // The typed field's hint is not shown while it holds text.
    EXPECT_EQ(chineseTextsIn(&root), QStringList{QStringLiteral("保险库")});
}

} // namespace
} // namespace pelmora::ui
