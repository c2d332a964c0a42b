#pragma once

// The few words the design system's components say themselves (accessible
// names, default button and field texts, the strength meter's default
// descriptions): ids here, both languages in component_texts.cpp. The
// screens' own texts are in vault_ui/l10n.

#include <QString>

#include <cstddef>
#include <cstdint>

class QWidget;

namespace pelmora {

enum class ComponentText : std::uint8_t {
    // Accessible names
    dismiss,
    menu,
    close,
    // Default button and field texts
    cancel,
    copy,
    show,
    hide,
    showLarge,
    showLargeNote,
    // The strength meter's descriptions, by score
    strengthVeryWeak,
    strengthWeak,
    strengthFair,
    strengthStrong,
    strengthVeryStrong,
    count_
};

// In the interface language (interfaceIsZh), or in the one given.
QString componentText(const QWidget* context, ComponentText id);
QString componentText(bool zh, ComponentText id);

// Both forms of an id, for the test that holds each to both languages.
struct ComponentTextForm {
    const char16_t* en;
    const char16_t* zh;
};
ComponentTextForm componentTextForm(ComponentText id);

} // namespace pelmora
