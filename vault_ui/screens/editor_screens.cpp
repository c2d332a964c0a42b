// The generator and item editor states of the screen renderer.
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/generator/password_generator_panel.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/edit/smart_paste_picker.h"
#include "vault_ui/vault/password_generator_popover.h"

#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toggle.h"
#include "platform/clock/virtual_scheduler.h"

#include <QTimer>

namespace pelmora::ui {

namespace {

const QSize kDesktop(1000, 760);
const QSize kPhone(390, 760);

PasswordGeneratorPage* showPage(ScreenSample& s)
{
    auto* page = new PasswordGeneratorPage(s.container, s.window);
    page->setGeometry(s.window->rect());
    page->show();
    return page;
}

ItemEditPage* showEditor(ScreenSample& s, std::optional<QString> id, ItemKind kind)
{
    auto* page = new ItemEditPage(s.container, std::move(id), kind, false, s.window);
    page->setGeometry(s.window->rect());
    page->show();
    return page;
}

// Runs the sample clock on, for states behind a timer.
void editorScreensAdvance(ScreenSample& s, qint64 ms)
{
    if (auto* clock = dynamic_cast<platform::VirtualScheduler*>(&s.container.scheduler()))
        clock->advance(ms);
}

VaultItem sampleLogin()
{
    VaultItemFields f;
    f.id = QStringLiteral("edit-sample");
    f.kind = ItemKind::login;
    f.title = QStringLiteral("GitHub");
    f.host = QStringLiteral("github.com");
    f.username = QStringLiteral("mei.lin@example.com");
    f.password = QStringLiteral("Tq7#vR2!mZp9@Lk4");
    f.urls = {QStringLiteral("https://github.com/login")};
    f.notes = QStringLiteral("Recovery codes are in the safe.");
    f.tags = {QStringLiteral("work"), QStringLiteral("dev")};
    f.customFields = {{QStringLiteral("Recovery email"), CustomFieldType::email, QStringLiteral("backup@example.com"), 1000},
                      {QStringLiteral("Deploy token"), CustomFieldType::password, QStringLiteral("ghp_4f9k2mzq8hd3"), 1001}};
    f.attachments = {{QStringLiteral("a1"), QStringLiteral("recovery-codes.pdf"), QStringLiteral("application/pdf"), 48'213}};
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000, Qt::UTC);
    f.vaultId = QStringLiteral("personal");
    return VaultItem(std::move(f));
}

VaultItem sampleSshKey()
{
    VaultItemFields f;
    f.id = QStringLiteral("ssh-sample");
    f.kind = ItemKind::sshKey;
    f.title = QStringLiteral("deploy@prod");
    f.extra = {{QStringLiteral("private_key"),
                QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAAB\n"
                               "-----END OPENSSH PRIVATE KEY-----")},
               {QStringLiteral("public_key"), QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI deploy@prod")}};
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000, Qt::UTC);
    return VaultItem(std::move(f));
}

// A note of one code a line, more lines than the note box opens with, in
// Chinese: its box grows to the real height of those lines.
VaultItem sampleCodesNote()
{
    VaultItemFields f;
    f.id = QStringLiteral("codes-sample");
    f.kind = ItemKind::secureNote;
    f.title = QStringLiteral("GitHub 恢复码");
    QStringList lines;
    for (int i = 1; i <= 14; ++i)
        lines << QStringLiteral("第 %1 个恢复码:%2-%3").arg(i).arg(4096 + i * 37, 4, 16).arg(9000 - i * 53);
    lines << QStringLiteral("用完一个就划掉,全部用完前重新生成");
    f.notes = lines.join(QLatin1Char('\n'));
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000, Qt::UTC);
    f.vaultId = QStringLiteral("personal");
    return VaultItem(std::move(f));
}

ItemEditPage* showSampleItem(ScreenSample& s)
{
    s.container.notifier(vaultServiceProvider).create(sampleLogin());
    return showEditor(s, QStringLiteral("edit-sample"), ItemKind::login);
}

} // namespace

void registerGeneratorScreens(ScreenCatalog& catalog)
{
    const QString screen = QStringLiteral("generator");
    catalog.add({screen, QStringLiteral("page-random"), kDesktop, [](ScreenSample& s) { showPage(s); }});
    catalog.add({screen, QStringLiteral("page-passphrase"), kDesktop,
                 [](ScreenSample& s) { showPage(s)->panel()->setMode(GeneratorMode::passphrase); }});
    catalog.add({screen, QStringLiteral("page-pin"), kDesktop,
                 [](ScreenSample& s) { showPage(s)->panel()->setMode(GeneratorMode::pin); }});
    catalog.add({screen, QStringLiteral("page-custom-charset"), kDesktop, [](ScreenSample& s) {
                     PasswordGeneratorPanel* panel = showPage(s)->panel();
                     // As a tap on the toggle: the set's row shows.
                     panel->customToggle()->accessiblePress();
                 }});
    catalog.add({screen, QStringLiteral("page-mode-menu"), kDesktop,
                 [](ScreenSample& s) { showPage(s)->panel()->openModeMenu(); }});
    catalog.add({screen, QStringLiteral("phone-mode-sheet"), kPhone,
                 [](ScreenSample& s) { showPage(s)->panel()->openModeMenu(); }});
    catalog.add({screen, QStringLiteral("popover"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     page->findChild<PasswordGeneratorPopover*>()->toggle();
                 }});
    catalog.add({screen, QStringLiteral("phone-sheet"), kPhone, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     page->findChild<PasswordGeneratorPopover*>()->toggle();
                     editorScreensAdvance(s, 120);
                 }});
}

void registerEditorScreens(ScreenCatalog& catalog)
{
    const QString screen = QStringLiteral("editor");
    catalog.add({screen, QStringLiteral("new-login"), kDesktop,
                 [](ScreenSample& s) { showEditor(s, std::nullopt, ItemKind::login); }});
    catalog.add({screen, QStringLiteral("new-login-errors"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     page->titleText()->setText(QStringLiteral("  "));
                     page->saveAndClose();
                 }});
    catalog.add({screen, QStringLiteral("card"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::creditCard);
                     page->titleText()->setText(QStringLiteral("ICBC Platinum"));
                     page->extraText(QStringLiteral("cardholder"))->setText(QStringLiteral("MEI LIN"));
                     page->extraText(QStringLiteral("number"))->setText(QStringLiteral("6222 0202 0011 2233"));
                     page->extraText(QStringLiteral("cvv"))->setText(QStringLiteral("123"));
                 }});
    catalog.add({screen, QStringLiteral("ssh-key"), kDesktop,
                 [](ScreenSample& s) { showEditor(s, std::nullopt, ItemKind::sshKey); }});
    catalog.add({screen, QStringLiteral("edit-ssh-key"), kDesktop, [](ScreenSample& s) {
                     s.container.notifier(vaultServiceProvider).create(sampleSshKey());
                     showEditor(s, QStringLiteral("ssh-sample"), ItemKind::sshKey);
                 }});
    catalog.add({screen, QStringLiteral("totp-scan-menu"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     page->totpText()->setText(QStringLiteral("JBSW Y3DP EHPK 3PXP"));
                     // Once the row is laid out, so the menu finds its anchor.
                     QTimer::singleShot(100, page, [page] { page->scanTotpQr(); });
                 }});
    catalog.add({screen, QStringLiteral("phone-totp-scan-sheet"), kPhone, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     QTimer::singleShot(100, page, [page] { page->scanTotpQr(); });
                 }});
    catalog.add({screen, QStringLiteral("note"), kDesktop,
                 [](ScreenSample& s) { showEditor(s, std::nullopt, ItemKind::secureNote); }});
    catalog.add({screen, QStringLiteral("edit-login"), kDesktop, [](ScreenSample& s) { showSampleItem(s); }});
    catalog.add({screen, QStringLiteral("edit-long-note"), kDesktop, [](ScreenSample& s) {
                     s.container.notifier(vaultServiceProvider).create(sampleCodesNote());
                     showEditor(s, QStringLiteral("codes-sample"), ItemKind::secureNote);
                 }});
    catalog.add({screen, QStringLiteral("type-menu"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showSampleItem(s);
                     // Once the detail has filled the rows and they are laid out.
                     QTimer::singleShot(100, page, [page] { page->customFieldsEditor()->openTypeMenu(0); });
                 }});
    catalog.add({screen, QStringLiteral("leave-prompt"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showSampleItem(s);
                     page->titleText()->setText(QStringLiteral("GitHub (work)"));
                     page->maybePop();
                 }});
    catalog.add({screen, QStringLiteral("smart-paste-hint"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     page->applySmartPaste(SmartPastePrefill{QStringLiteral("mei.lin@example.com"), std::nullopt,
                                                             QStringLiteral("mei.lin@example.com"),
                                                             QStringLiteral("Tq7#vR2!mZp9"), std::nullopt});
                 }});
    catalog.add({screen, QStringLiteral("smart-paste-chooser"), kDesktop, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     const QList<SmartPastePrefill> groups{
                         {QStringLiteral("github.com"), QStringLiteral("https://github.com/login"),
                          QStringLiteral("mei.lin@example.com"), QStringLiteral("pw"), std::nullopt},
                         {std::nullopt, std::nullopt, QStringLiteral("zhang.san.with.a.rather.long.name@company-mail.example.com"),
                          QStringLiteral("pw"), std::nullopt},
                         {QStringLiteral("mail.qq.com"), QStringLiteral("https://mail.qq.com"), QStringLiteral("张三"),
                          QStringLiteral("pw"), std::nullopt}};
                     openSmartPasteChooser(page, groups, [](std::optional<SmartPastePrefill>) {});
                 }});
    catalog.add({screen, QStringLiteral("phone-smart-paste-chooser"), kPhone, [](ScreenSample& s) {
                     ItemEditPage* page = showEditor(s, std::nullopt, ItemKind::login);
                     const QList<SmartPastePrefill> groups{
                         {QStringLiteral("github.com"), QStringLiteral("https://github.com"), QStringLiteral("mei.lin"),
                          QStringLiteral("pw"), std::nullopt},
                         {QStringLiteral("mail.qq.com"), QStringLiteral("https://mail.qq.com"), QStringLiteral("张三"),
                          QStringLiteral("pw"), std::nullopt}};
                     openSmartPasteChooser(page, groups, [](std::optional<SmartPastePrefill>) {});
                 }});
    catalog.add({screen, QStringLiteral("phone-new-login"), kPhone,
                 [](ScreenSample& s) { showEditor(s, std::nullopt, ItemKind::login); }});
}

} // namespace pelmora::ui
