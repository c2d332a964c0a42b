#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/vault/list/ai_readable_hint.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include "app_core/models/ai_marker.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_link.h"

#include "vault_ui/tests/shell/shell_fixture.h"
#include "vault_ui/tests/utils/ui/helper_window.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

void markAiReadable(VaultItemFields& x)
{
    x.tags = {QString(kAiReadableTag)};
}

struct AiHelpTexts {
    bool zh;
    const char16_t* hint;
    const char16_t* link;
    const char16_t* title;
    const char16_t* firstLabel;
    const char16_t* lastText;
    const char16_t* note;
    const char16_t* button;
};

class AiReadableHintTest : public testing::HelperWindowTest {
protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        f.seed({testing::makeItem("open", "Open to AI", ItemKind::login, markAiReadable),
                testing::makeItem("bank", "Bank")});
    }
    void TearDown() override
    {
        delete panel;
        settle();
        HelperWindowTest::TearDown();
    }
    void showPanel()
    {
        delete panel;
        panel = new ItemListPanel(*f.container, {}, {}, &window);
        panel->setGeometry(0, 0, 240, 600);
        panel->show();
        f.scheduler.flush();
        settle();
    }
    void showSlice(SidebarSection section)
    {
        f.container->set(sidebarSelectionProvider, SidebarSelection(section));
        f.scheduler.flush();
        settle();
    }
    SettingsDialog* helpDialog() const { return host->findChild<SettingsDialog*>(u"aiHelpDialog"_s); }

    testing::VaultFixture f;
    ItemListPanel* panel = nullptr;
};

TEST_F(AiReadableHintTest, ShownOnlyOverAListedAiReadableSlice)
{
    showPanel();
    EXPECT_FALSE(panel->aiReadableHint()->isVisible()) << "all items";
    showSlice(SidebarSection::aiReadable);
    ASSERT_EQ(panel->visibleItems().size(), 1u);
    EXPECT_TRUE(panel->aiReadableHint()->isVisible());

    // The slice emptied by a search shows its empty state without the hint.
    panel->search(u"nothing like this"_s);
    f.scheduler.advance(ItemListPanel::kDebounceMs);
    f.scheduler.flush();
    ASSERT_NE(panel->emptyState(), nullptr);
    EXPECT_FALSE(panel->aiReadableHint()->isVisible());
    panel->search(QString());
    f.scheduler.flush();
    EXPECT_TRUE(panel->aiReadableHint()->isVisible());

    showSlice(SidebarSection::favorites);
    EXPECT_FALSE(panel->aiReadableHint()->isVisible());
}

TEST_F(AiReadableHintTest, LearnMoreOpensTheHelpAndGotItClosesIt)
{
    const AiHelpTexts cases[] = {
        {false,
         u"These items are available to AI assistants via MCP. The AI can only read, edit or delete these — everything "
         u"else stays invisible to it.",
         u"Learn more", u"About AI-readable items", u"Grant",
         u"The AI cannot add or remove the AI-readable mark itself (no self-granting); items the AI creates are "
         u"AI-readable by default.",
         u"Locking the vault cuts off AI access. Passwords read this way enter the AI conversation context — use it "
         u"only when you need to.",
         u"Got it"},
        {true, u"这些条目已开放给 AI 助手(MCP),AI 只能读 / 改 / 删这里的,其余账号看不到。", u"了解",
         u"关于「AI 可读」", u"授权", u"AI 不能自己打 / 去「AI 可读」标记(防自我授权);AI 新建的条目默认「AI 可读」。",
         u"锁定密码库即断开 AI 读取;读取密码明文会进入 AI 对话上下文,按需使用。", u"知道了"},
    };
    showSlice(SidebarSection::aiReadable);
    for (const AiHelpTexts& c : cases) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        setZh(c.zh);
        showPanel();
        AiReadableHint* hint = panel->aiReadableHint();
        ASSERT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->findChild<ZavixLabel*>(u"aiReadableHintText"_s)->text(), QString::fromUtf16(c.hint));
        ASSERT_EQ(hint->learnMore()->accessibleName(), QString::fromUtf16(c.link));

        QTest::mouseClick(hint->learnMore(), Qt::LeftButton, {}, hint->learnMore()->rect().center());
        settle();
        SettingsDialog* dialog = helpDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<ZavixLabel*>(u"dialogTitle"_s)->text(), QString::fromUtf16(c.title));
        EXPECT_NE(dialog->findChild<QWidget*>(u"dialogTitleIcon"_s), nullptr);
        const QList<ZavixLabel*> labels = dialog->findChildren<ZavixLabel*>(u"aiHelpLabel"_s);
        const QList<ZavixLabel*> texts = dialog->findChildren<ZavixLabel*>(u"aiHelpText"_s);
        ASSERT_EQ(labels.size(), 3);
        ASSERT_EQ(texts.size(), 3);
        EXPECT_EQ(labels.front()->text(), QString::fromUtf16(c.firstLabel));
        EXPECT_EQ(texts.back()->text(), QString::fromUtf16(c.lastText));
        const QWidget* note = dialog->findChild<QWidget*>(u"aiHelpNote"_s);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->findChild<ZavixLabel*>()->text(), QString::fromUtf16(c.note));

        ZavixButton* gotIt = dialog->findChild<ZavixButton*>();
        ASSERT_NE(gotIt, nullptr);
        EXPECT_EQ(gotIt->accessibleName(), QString::fromUtf16(c.button));
        QTest::mouseClick(gotIt, Qt::LeftButton, {}, gotIt->rect().center());
        settle();
        EXPECT_EQ(helpDialog(), nullptr);
    }
}

// "Connect" is wider than the 40-wide label column: the column widens for
// it rather than break the word, and the three texts keep one left edge.
TEST_F(AiReadableHintTest, TheHelpsLabelsStayWholeWordsInBothLanguages)
{
    struct Case {
        bool zh;
        bool widened;
    };
    showSlice(SidebarSection::aiReadable);
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        setZh(c.zh);
        showPanel();
        AiReadableHint* hint = panel->aiReadableHint();
        QTest::mouseClick(hint->learnMore(), Qt::LeftButton, {}, hint->learnMore()->rect().center());
        settle();
        SettingsDialog* dialog = helpDialog();
        ASSERT_NE(dialog, nullptr);
        const QList<ZavixLabel*> labels = dialog->findChildren<ZavixLabel*>(u"aiHelpLabel"_s);
        const QList<ZavixLabel*> texts = dialog->findChildren<ZavixLabel*>(u"aiHelpText"_s);
        ASSERT_EQ(labels.size(), 3);
        ASSERT_EQ(texts.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(labels[i]->text().toStdString());
            EXPECT_GE(labels[i]->width(), labels[i]->sizeHint().width()) << "the label wraps inside its word";
            EXPECT_EQ(labels[i]->width(), labels.front()->width());
            EXPECT_EQ(texts[i]->mapTo(dialog, QPoint()).x(), texts.front()->mapTo(dialog, QPoint()).x());
        }
        EXPECT_EQ(labels.front()->width() > 40, c.widened);
        ZavixButton* gotIt = dialog->findChild<ZavixButton*>();
        ASSERT_NE(gotIt, nullptr);
        QTest::mouseClick(gotIt, Qt::LeftButton, {}, gotIt->rect().center());
        settle();
    }
}

} // namespace
} // namespace pelmora::ui
