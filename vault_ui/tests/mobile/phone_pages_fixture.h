/*
 * Builds the phone pages over the base fixture and finds their parts for the tests. Pages are
 * created with the fixture's container and passed to place(), which gives them to the window,
 * while sheets and dialogs are looked up under the overlay host. Lookups return what exists at
 * that moment, so a test settles first and asks again after each change. The item view fixture
 * extends this one and adds an item with its fields filled in.
 */
#pragma once
// The phone layout's pages over the in-memory vault: a vault of four items
// and the helpers that reach the home tabs, their sheets and the item view.

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/mobile/mobile_home_page.h"
#include "vault_ui/mobile/mobile_item_detail_view.h"
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_rows.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/vault/home/new_item_menu.h"
#include "vault_ui/vault/actions/manage_page.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_panel.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/stat_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "vault_ui/tests/mobile/phone_fixture.h"
#include "vault_ui/tests/utils/ui/real_input.h"
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

// A one-time-code secret the sample items carry.
inline const QString kPhoneSecret = u"JBFHX9CSUMMI2IFV"_s;

class PhonePages : public PhoneTest {
protected:
    // Not called by SetUp(), so a test chooses between this vault and one of its own. The ages put
    // the bank item first and "mail" last when sorted by newest. Only "mail" carries a code and
    // the favourite mark.
    void seedVault()
    {
        seed({
            phoneItem("mail", "Mail", ItemKind::login, 50,
                      [](VaultItemFields& f) {
                          f.totp = kPhoneSecret;
                          f.username = "mei@example.com";
                          f.password = "correct-horse-battery";
                          f.favorite = true;
                      }),
            phoneItem("bank", "招商银行", ItemKind::login, 10),
            phoneItem("visa", "Visa", ItemKind::creditCard, 30),
            phoneItem("note", "Recipes", ItemKind::secureNote, 20),
        });
    }
    MobileHomePage* home() { return place(new MobileHomePage(*container)); }
    // The cast gives null while the page shows another tab, so the search tab has to be open
    // before this is called. The same holds for homeTab() below.
    MobileSearchTab* searchTab(MobileHomePage* page) { return qobject_cast<MobileSearchTab*>(page->content()); }
    MobileHomeTab* homeTab(MobileHomePage* page) { return qobject_cast<MobileHomeTab*>(page->content()); }
    QStringList resultIds(MobileSearchTab* tab)
    {
        QStringList out;
        for (const VaultItem& item : tab->results())
            out << item.id();
        return out;
    }
    // The rows of the open adaptive sheet.
    QList<AdaptiveMenuRow*> sheetRows() const
    {
        QList<AdaptiveMenuRow*> out;
        // The search covers the whole host, so rows that exist but are not on screen are filtered
        // out.
        for (AdaptiveMenuRow* row : host->findChildren<AdaptiveMenuRow*>())
            if (row->isVisible())
                out << row;
        return out;
    }
    // Taps the first visible row whose label matches exactly, so the text has to be in the
    // window's language. It returns right after settling, because the choice may have destroyed
    // the remaining rows.
    void chooseInSheet(const QString& label)
    {
        for (AdaptiveMenuRow* row : sheetRows()) {
            if (row->entry().label == label) {
                tap(row);
                settle();
                return;
            }
        }
        // Records a failure without stopping the caller, whose next lines still run.
        ADD_FAILURE() << "no sheet row " << label.toStdString();
    }
    // Null while no dialog exists, so tests assert on it before tapping one of its buttons.
    ConfirmDialog* confirm() const { return host->findChild<ConfirmDialog*>(); }
};

class PhoneDetail : public PhonePages {
protected:
    MobileItemDetailView* view(const VaultItem& item)
    {
        return place(new MobileItemDetailView(*container, item));
    }
    // Stores a login that meets the conditions for the health hint: 30 characters and a code. The
    // tweak runs after the defaults and can replace them. It uses the same id, "mail", as
    // seedVault(), so a test should seed with one or the other.
    VaultItem login(std::function<void(VaultItemFields&)> tweak = {})
    {
        seed({phoneItem("mail", "Mail", ItemKind::login, 5, [&](VaultItemFields& f) {
            f.username = "mei@example.com";
            f.password = QString(30, 'p');
            f.totp = kPhoneSecret;
            f.urls = {"mail.example"};
            f.notes = "two\nlines";
            // More tags than the view shows, in mixed order, so that both the choice and the order
            // of the badges can be checked.
            f.tags = {"work", "AI-Readable", "home", "extra"};
            if (tweak)
                tweak(f);
        })});
        // Returns the item as the vault now holds it, not the one passed in.
        return *vault().get(u"mail"_s);
    }
};

} // namespace pelmora::ui::testing
