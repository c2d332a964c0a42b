/*
 * One press starts one detached run: it reads the clipboard, parses the text into groups, lets
 * pickSmartPasteGroup settle on one and passes that to the owner's callback. The run can outlast
 * the button, so it works through a QPointer and checks it after both waits. Text, groups and the
 * picked group are each wiped as soon as the next step is done with them.
 */
#include "vault_ui/vault/edit/smart_paste_button.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/edit/smart_paste_picker.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/common/run_detached.h"
#include "design_system/icons/zavix_icons.h"
#include "platform/rx/rx.h"

#include <QPointer>

namespace pelmora::ui {

SmartPasteButton::SmartPasteButton(rx::Container& container, std::function<void(const SmartPastePrefill&)> onPicked,
                                   QWidget* parent)
    : ZavixButton(pick(parent, QStringLiteral("Paste account info — fill automatically"),
                       QStringLiteral("粘贴账号信息,自动填好")),
                  nullptr,
                  ZavixButtonOptions{.variant = ZavixButtonVariant::soft, .size = ZavixButtonSize::sm,
                                     .leadingIcon = ZavixIcons::paste},
                  parent),
      container_(container), onPicked_(std::move(onPicked))
{
    setOnPressed([this] { fillFromClipboard(); });
}

void SmartPasteButton::fillFromClipboard()
{
    QPointer<SmartPasteButton> self(this);
    // The lambda captures nothing: its arguments are kept in the coroutine frame, while captures
    // would go with the lambda object and could dangle after the first suspension.
    runDetached(
        [](QPointer<SmartPasteButton> button, std::shared_ptr<ClipboardAdapter> clipboard) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> reading = clipboard->getText();
            std::optional<QString> text = co_await reading;
            QList<SmartPastePrefill> groups = parseSmartPasteGroups(text.value_or(QString()));
            if (text)
                wipeSmartPasteText(*text);
            // The button may have gone during the read, and then there is no widget to open a
            // toast or chooser on.
            if (!button) {
                wipeSmartPasteGroups(groups);
                co_return;
            }
            if (groups.isEmpty()) {
                showSuccessToast(button, pick(button, QStringLiteral("No recognizable account info in the clipboard"),
                                              QStringLiteral("剪贴板里没有可识别的账号信息")));
                co_return;
            }
            QCoro::Task<std::optional<SmartPastePrefill>> picking = pickSmartPasteGroup(button, groups);
            std::optional<SmartPastePrefill> picked = co_await picking;
            // The picker took its list by value, so this one still holds its entries.
            wipeSmartPasteGroups(groups);
            // The callback gets a reference to a value that is wiped right afterwards, so it must
            // take what it needs before it returns.
            if (picked && button && button->onPicked_)
                button->onPicked_(*picked);
            if (picked)
                picked->wipe();
        }(self, container_.read(clipboardAdapterProvider)),
        container_.read(loggerProvider), QStringLiteral("Editor: smart paste failed: "));
}

} // namespace pelmora::ui
