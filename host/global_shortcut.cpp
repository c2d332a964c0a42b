/*
 * Turns the user's hotkey choice into a system-wide shortcut. A "setChoice" call goes first to the
 * desktop's portal, if it offers shortcuts, and otherwise to the key grabber, which tries the
 * choices in turn until one can be taken. registered_ holds the label in force and is cleared
 * before each new attempt, so a failed one leaves it empty.
 */
#include "host/global_shortcut.h"

#include "host/portal_global_shortcuts.h"

#include <vector>

namespace pelmora::host {

namespace {

// Lists the concrete choices in the order to try them, the user's own first and the rest in the
// order of kAllHotkeyChoices. Automatic is never in the list; choosing it simply yields that
// standing order.
std::vector<HotkeyChoice> candidatesFor(HotkeyChoice choice)
{
    std::vector<HotkeyChoice> out;
    // Being at the front matters: the portal path takes just the first entry, and setChoice treats
    // a later one as a fallback.
    if (choice != HotkeyChoice::automatic)
        out.push_back(choice);
    for (const HotkeyChoice c : kAllHotkeyChoices) {
        if (c != HotkeyChoice::automatic && c != choice)
            out.push_back(c);
    }
    return out;
}

} // namespace

// Reads leading modifier signs in whatever order, then expects exactly one key: "⌘⇧Space" gives
// Control and Shift with the space keysym. A modifier after the key, an unknown key name or a
// label without modifiers gives nullopt.
std::optional<ShortcutKey> shortcutKeyOfLabel(const QString& label)
{
    // The Mac signs stand for this platform's keys: ⌘ is Control here and ⌃ is Super.
    ShortcutKey key;
    qsizetype i = 0;
    for (; i < label.size(); ++i) {
        const QChar c = label.at(i);
        if (c == QChar(0x2318))
            key.modifiers |= ShortcutKey::kControl; // ⌘
        else if (c == QChar(0x2325))
            key.modifiers |= ShortcutKey::kAlt; // ⌥
        else if (c == QChar(0x2303))
            key.modifiers |= ShortcutKey::kSuper; // ⌃
        else if (c == QChar(0x21E7))
            key.modifiers |= ShortcutKey::kShift; // ⇧
        else
            break;
    }
    const QString rest = label.mid(i);
    if (rest == QLatin1String("\\"))
        key.keysym = ShortcutKey::kKeysymBackslash;
    else if (rest == QLatin1String("Space"))
        key.keysym = ShortcutKey::kKeysymSpace;
    else if (rest.size() == 1 && rest.at(0).isLetter() && rest.at(0).unicode() < 0x80)
        key.keysym = rest.at(0).toLower().unicode(); // latin letters: keysym = lower-case code
    else
        return std::nullopt;
    if (key.modifiers == 0)
        return std::nullopt; // a bare key would take it from every application
    return key;
}

GlobalShortcutHost::GlobalShortcutHost(std::unique_ptr<KeyGrabber> grabber, KeyGrabber::Pressed pressed)
    : GlobalShortcutHost(std::move(grabber), std::move(pressed), nullptr)
{
}

GlobalShortcutHost::GlobalShortcutHost(std::unique_ptr<KeyGrabber> grabber, KeyGrabber::Pressed pressed,
                                       std::unique_ptr<PortalGlobalShortcuts> portal)
    : grabber_(std::move(grabber)), pressed_(std::move(pressed)), portal_(std::move(portal))
{
}

GlobalShortcutHost::~GlobalShortcutHost()
{
    // Frees the grabbed key while pressed_ still exists, because the members are destroyed after
    // this body.
    if (grabber_)
        grabber_->release();
}

GlobalShortcutHost::Registration GlobalShortcutHost::setChoice(HotkeyChoice choice)
{
    registered_.reset();
    if (!grabber_)
        return {};
    // The old grab goes first, so that our own earlier shortcut cannot stand in the way of the new
    // one.
    grabber_->release();
    const std::vector<HotkeyChoice> candidates = candidatesFor(choice);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QString label = hotkeyChoiceLabel(candidates[i]);
        const std::optional<ShortcutKey> key = shortcutKeyOfLabel(label);
        // A label that cannot be parsed is passed over like a key that is already taken.
        if (key && grabber_->grab(*key, pressed_)) {
            registered_ = label;
            // Degraded means a fallback was used: index 0 is the user's choice, or the first
            // standing choice for automatic.
            return Registration{label, i != 0};
        }
    }
    // Nothing could be grabbed; the previous shortcut is already released and is not restored.
    return Registration{std::nullopt, true};
}

void GlobalShortcutHost::registerOn(channels::ChannelHub& hub)
{
    hub.setHostHandler(QString::fromLatin1(kChannel), [this](channels::MethodCall call) { return handle(std::move(call)); });
}

void GlobalShortcutHost::unregisterFrom(channels::ChannelHub& hub) const
{
    hub.removeHostHandler(QString::fromLatin1(kChannel));
}

QCoro::Task<QVariant> GlobalShortcutHost::handle(channels::MethodCall call)
{
    if (call.method != QLatin1String("setChoice"))
        throw channels::ChannelNotRegistered(QString::fromLatin1(kChannel), call.method);
    const QVariant code = call.arguments.toMap().value(QStringLiteral("code"));
    // Checks the type itself, because toString would turn a missing code into an empty string and
    // let it through as a choice.
    if (code.typeId() != QMetaType::QString)
        throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("setChoice needs a code"));
    const HotkeyChoice choice = hotkeyChoiceFromCode(code.toString());
    if (portal_) {
        QCoro::Task<bool> asking = portal_->offered();
        if (co_await asking) {
            // The desktop, not us, knows what else is taken: the chosen one is asked for.
            const QString label = hotkeyChoiceLabel(candidatesFor(choice).front());
            // Cleared before the wait, so no label is reported while the binding is pending or if
            // it throws.
            registered_.reset();
            QCoro::Task<void> binding = portal_->bind(label);
            co_await binding;
            registered_ = label;
            co_return QVariantMap{{QStringLiteral("registered"), label}, {QStringLiteral("degraded"), false}};
        }
    }
    if (!grabber_)
        throw channels::PlatformError(QStringLiteral("unavailable"),
                                      QStringLiteral("no global shortcut: the session is not X11 and the desktop "
                                                     "offers no global-shortcuts portal"));
    const Registration registration = setChoice(choice);
    QVariantMap reply;
    // The "registered" key is left out when no candidate worked, so the receiver must test for its
    // presence.
    if (registration.label)
        reply.insert(QStringLiteral("registered"), *registration.label);
    reply.insert(QStringLiteral("degraded"), registration.degraded);
    co_return reply;
}

} // namespace pelmora::host
