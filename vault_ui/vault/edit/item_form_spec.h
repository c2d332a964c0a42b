#pragma once

#include "app_core/models/custom_field.h"
#include "app_core/models/item_kind.h"
#include "design_system/icons/zavix_icons.h"

#include <QString>

#include <array>
#include <optional>
#include <span>

namespace pelmora::ui {

// Two wordings of one text; zh null means the same in both languages.
struct TextPair {
    const char* en;
    const char* zh = nullptr;
    QString in(bool chinese) const;
};

// One kind-specific field of the editor, stored under `key` in the item's extra map.
struct ExtraFieldSpec {
    const char* key;
    TextPair label;
    TextPair placeholder;
    TextPair help{nullptr};
    bool monospace = false;
    bool masked = false;  // always bullets, no reveal
    int maxLines = 1;
    bool concealed = false;  // a secret: bullets until revealed
};

// The kind-specific fields of a kind, in display order.
std::span<const ExtraFieldSpec> kindExtraFields(ItemKind kind);

bool showsUsernameField(ItemKind kind);
bool showsPasswordField(ItemKind kind);
// The website and one-time-password rows, and the site icon as title mark.
bool showsWebsiteRows(ItemKind kind);
// The host a saved login takes from its website, as the vault core finds it:
// scheme, user, port and path dropped, lower-cased; none when there is none.
std::optional<QString> websiteHost(const QString& url);
TextPair usernameLabel(ItemKind kind);
TextPair usernamePlaceholder(ItemKind kind);
TextPair passwordLabel(ItemKind kind);
TextPair titlePlaceholder(ItemKind kind);

// Custom-field types: menu label, icon, value placeholder, how the value shows.
struct CustomFieldTypeSpec {
    CustomFieldType type;
    ZavixIcons icon;
    TextPair placeholder;
    bool monospace;
    bool maskable;  // bullets while masked
    bool multiline;
};
const std::array<CustomFieldTypeSpec, 10>& customFieldTypeSpecs();
const CustomFieldTypeSpec& customFieldTypeSpec(CustomFieldType type);
// A stored field of this type opens masked.
bool opensMasked(CustomFieldType type);

} // namespace pelmora::ui
