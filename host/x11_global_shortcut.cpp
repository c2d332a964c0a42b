// The X11 side of the global shortcut: the root-window key grab and the
// front-most application, both over Qt's own xcb connection.
#include "host/global_shortcut.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelmora::host {

namespace {

// xcb allocates replies and errors with malloc and leaves them to the caller, so they need free,
// not delete.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template<typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// Caps Lock and Num Lock (Mod2) must not stop the shortcut: each is grabbed too.
constexpr quint16 kLock = XCB_MOD_MASK_LOCK;
constexpr quint16 kNumLock = XCB_MOD_MASK_2;
// X matches a grab's modifiers exactly, so one shortcut takes four grabs: plain, with Caps Lock,
// with Num Lock and with both.
constexpr quint16 kIgnoredMasks[] = {0, kLock, kNumLock, kLock | kNumLock};

// Null when Qt does not run on X11. The connection belongs to Qt and must not be closed here.
xcb_connection_t* qtConnection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Returns 0 for a symbol no key carries or a failed request; X keycodes start at 8, so 0 is free
// to mean that.
xcb_keycode_t keycodeOf(xcb_connection_t* c, quint32 keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are inclusive: 8 to 255 gives 248 keys, which still fits the uint8_t of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    // The reply is one flat table with this many symbols per key: at 7 per key, the shifted symbol
    // of key 3 sits at 3 * 7 + 1 = 22.
    const int perCode = reply->keysyms_per_keycode;
    // The unshifted and shifted symbols of each key.
    for (int k = 0; k < count; ++k) {
        for (int j = 0; j < std::min(perCode, 2); ++j) {
            if (syms[k * perCode + j] == keysym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + k);
        }
    }
    return 0;
}

// Holds at most one shortcut; code_ is 0 while there is none. The grabs are made on Qt's own
// connection, so their key presses arrive in nativeEventFilter with the rest of Qt's events.
class X11KeyGrabber final : public KeyGrabber, public QAbstractNativeEventFilter {
public:
    explicit X11KeyGrabber(xcb_connection_t* c) : c_(c), root_(rootOf(c))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11KeyGrabber() override
    {
        release();
        // The application object may already be gone at shutdown.
        if (auto* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool grab(const ShortcutKey& key, Pressed pressed) override
    {
        // The old shortcut is given up before the new one is tried, so a failed grab leaves none.
        release();
        const xcb_keycode_t code = keycodeOf(c_, key.keysym);
        if (code == 0)
            return false;
        bool taken = false;
        for (const quint16 extra : kIgnoredMasks) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(c_, 1, root_, key.modifiers | extra, code,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's answer; an error here usually means that another client holds
            // the combination.
            if (XcbReply<xcb_generic_error_t> error{xcb_request_check(c_, cookie)})
                taken = true;
        }
        // One refusal undoes all four, so the shortcut never works under some lock states only.
        // Ungrabbing a combination this client does not hold has no effect.
        if (taken) {
            ungrab(code, key.modifiers);
            return false;
        }
        code_ = code;
        modifiers_ = key.modifiers;
        pressed_ = std::move(pressed);
        return true;
    }

    void release() override
    {
        if (code_ == 0)
            return;
        ungrab(code_, modifiers_);
        code_ = 0;
        pressed_ = nullptr;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (code_ == 0 || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The high bit only flags a sent event; the type is in the low seven.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The low byte holds the modifiers, the bits above it the pointer buttons. Control (4)
        // with Num Lock (16) arrives as 20 and is compared as 4.
        const quint16 state = press->state & 0xff & ~(kLock | kNumLock);
        if (press->detail != code_ || state != modifiers_)
            return false;
        // Out of the event filter: the handler shows windows and calls the instances.
        if (pressed_)
            QTimer::singleShot(0, &context_, pressed_);
        // Consumes the key press, so Qt does not process it further.
        return true;
    }

private:
    void ungrab(xcb_keycode_t code, quint16 modifiers)
    {
        for (const quint16 extra : kIgnoredMasks)
            xcb_ungrab_key(c_, code, root_, modifiers | extra);
        // The ungrab requests are only buffered until the flush sends them.
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_keycode_t code_ = 0;
    quint16 modifiers_ = 0;
    Pressed pressed_;
    // Context of the queued call: if the grabber is destroyed before the timer fires, the handler
    // is not run.
    QObject context_;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 1 asks for an existing atom only. A name the server has never seen gives XCB_ATOM_NONE,
    // which property() answers with empty data.
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's raw value, at most `maxWords` 32-bit units.
QByteArray property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t maxWords)
{
    if (name == XCB_ATOM_NONE)
        return {};
    // If the property exists with another type, the server sends no value, so the result is empty
    // then too.
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, maxWords), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

quint32 word(const QByteArray& data, qsizetype index)
{
    quint32 value = 0;
    // Copied because the bytes need not be aligned for a 32-bit read. The caller must have checked
    // that the index lies within the data.
    std::memcpy(&value, data.constData() + index * 4, 4);
    return value;
}

// The first icon of _NET_WM_ICON (width, height, ARGB pixels) as PNG.
QByteArray iconPng(const QByteArray& data)
{
    if (data.size() < 8)
        return {};
    const quint32 width = word(data, 0);
    const quint32 height = word(data, 1);
    // The 512 limits are tested first and keep the product small enough for 32 bits. A 48 by 48
    // icon then needs (2 + 2304) * 4 = 9224 bytes; shorter data is refused before any pixel is
    // read.
    if (width == 0 || height == 0 || width > 512 || height > 512 ||
        static_cast<qsizetype>(2 + width * height) * 4 > data.size())
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    for (quint32 y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(static_cast<int>(y)));
        for (quint32 x = 0; x < width; ++x)
            line[x] = word(data, 2 + y * width + x);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

std::unique_ptr<KeyGrabber> makeX11KeyGrabber()
{
    xcb_connection_t* c = qtConnection();
    if (!c)
        return nullptr;
    return std::make_unique<X11KeyGrabber>(c);
}

QVariantMap captureX11FrontmostApp()
{
    xcb_connection_t* c = qtConnection();
    if (!c)
        return {};
    const QByteArray active = property(c, rootOf(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    if (active.size() < 4)
        return {};
    const xcb_window_t window = word(active, 0);
    if (window == XCB_WINDOW_NONE)
        return {};

    // WM_CLASS is "instance\0Class\0".
    const QList<QByteArray> wmClass = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256).split('\0');
    // "term\0Term\0" gives Term; the instance name serves only when there is no second part.
    const QString className = QString::fromLocal8Bit(wmClass.value(1, wmClass.value(0)));
    QString identity;
    const QByteArray pid = property(c, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    if (pid.size() >= 4 && word(pid, 0) > 0) {
        // The link target is empty when the process is gone or its link cannot be read, and the
        // class name then stands in as the identity.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(word(pid, 0))).symLinkTarget();
        identity = QFileInfo(exe).fileName();
    }
    if (identity.isEmpty())
        identity = className;
    if (identity.isEmpty())
        return {};

    QVariantMap app{{QStringLiteral("identity"), identity},
                    {QStringLiteral("name"), className.isEmpty() ? identity : className}};
    // 2 + 512 * 512 words at most: the cap of iconPng.
    const QByteArray png = iconPng(property(c, window, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 2 + 512 * 512));
    if (!png.isEmpty())
        app.insert(QStringLiteral("iconPng"), png);
    return app;
}

} // namespace pelmora::host
