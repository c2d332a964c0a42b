/*
 * Holds one process-wide set of phone layouts, empty until setPhoneLayouts replaces it as a whole.
 */
#include "vault_ui/vault/phone_layouts.h"

namespace pelmora::ui {

namespace {

PhoneLayouts& installed()
{
    static PhoneLayouts layouts;
    return layouts;
}

} // namespace

void setPhoneLayouts(PhoneLayouts layouts)
{
    installed() = std::move(layouts);
}

const PhoneLayouts& phoneLayouts()
{
    return installed();
}

} // namespace pelmora::ui
