/*
 * Keeps the components' own words in one compile-time table and hands them out by id in English or
 * Chinese. The widget overload finds the language and passes it to the overload that takes a flag,
 * which reads the row through componentTextForm(). Rows are found by position, not by search, so
 * the table must follow the order of the enum.
 */
#include "design_system/theme/component_texts.h"

#include "design_system/theme/interface_language.h"

namespace pelmora {

namespace {

// The id is there for the order check; lookups go by position and read only the form.
struct TextRow {
    ComponentText id;
    ComponentTextForm form;
};

using T = ComponentText;

// clang-format off
constexpr TextRow kTexts[] = {
    // Accessible names
    {T::dismiss, {u"Dismiss", u"关闭"}},
    {T::menu, {u"Menu", u"菜单"}},
    {T::close, {u"Close", u"关闭"}},
    // Default button and field texts
    {T::cancel, {u"Cancel", u"取消"}},
    {T::copy, {u"Copy", u"复制"}},
    {T::show, {u"Show", u"显示"}},
    {T::hide, {u"Hide", u"隐藏"}},
    {T::showLarge, {u"Show large", u"放大显示"}},
    {T::showLargeNote, {u"Click the copy icon at the top right to copy the password (without the grouping spaces). Press Esc or click outside to close.", u"点击右上角复制图标可复制密码(已去掉分组空格)。按 Esc 或点击外部关闭。"}},
    // The strength meter's descriptions, by score
    {T::strengthVeryWeak, {u"Very weak — a dictionary attack cracks this in under a second", u"极弱 — 字典攻击 1 秒内破解"}},
    {T::strengthWeak, {u"Weak — falls to dictionary or credential-stuffing attacks within minutes", u"弱 — 数分钟内可被字典 / 撞库攻破"}},
    {T::strengthFair, {u"Fair — fine for low-risk logins, not for a master password or high-value account", u"一般 — 受限场景安全,主密码 / 高价值账号不够"}},
    {T::strengthStrong, {u"Strong — an offline attack would take months", u"强 — 离线攻击需数月"}},
    {T::strengthVeryStrong, {u"Very strong — not crackable offline in any reasonable time", u"极强 — 离线攻击在合理时间内不可破"}},
};
// clang-format on

constexpr bool inIdOrder()
{
    // count_ follows the last real id and so equals their number, 14 at present.
    if (std::size(kTexts) != static_cast<std::size_t>(T::count_))
        return false;
    // Each row must sit at its own id's number: copy is 4, so its row is the fifth.
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<std::size_t>(kTexts[i].id) != i)
            return false;
    return true;
}
// A missing, extra or misplaced row stops the build instead of showing the wrong text.
static_assert(inIdOrder(), "one row per id of ComponentText, in its order");

} // namespace

ComponentTextForm componentTextForm(ComponentText id)
{
    const auto index = static_cast<std::size_t>(id);
    // An id out of range, count_ included, gets two empty strings rather than null pointers, so
    // the result can be read without a check.
    return index < std::size(kTexts) ? kTexts[index].form : ComponentTextForm{u"", u""};
}

QString componentText(bool zh, ComponentText id)
{
    const ComponentTextForm form = componentTextForm(id);
    return QString::fromUtf16(zh ? form.zh : form.en);
}

QString componentText(const QWidget* context, ComponentText id)
{
    // The language is looked up on each call, so a text fetched earlier does not change by itself.
    return componentText(interfaceIsZh(context), id);
}

} // namespace pelmora
