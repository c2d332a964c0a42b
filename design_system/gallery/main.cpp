// Renders every component in each state, light and dark, English and
// Chinese, to PNG files:  zavix_gallery <output-directory> [--scale 2]
#include "design_system/gallery/gallery_page.h"

#include "design_system/components/colored_password_controller.h"
#include "design_system/components/colored_password_text.h"
#include "design_system/components/secure_input_bridge.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/secure_field.h"
#include "design_system/components/stat_card.h"
#include "design_system/components/sync_status_badge.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/icons/zavix_brand_square.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_mark.h"
#include "design_system/theme/fonts.h"
#include "design_system/theme/gradients.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace pelmora;
using namespace pelmora::gallery;

namespace {

// What one pass of the gallery shares between its pages: the theme, the language, the file name
// suffix and the output directory. main() builds one for each combination of brightness and
// language.
struct Context {
    // Borrowed: the Theme is a local of the loop in main() and has to outlive the pages drawn with
    // it.
    Theme* theme;
    bool zh;
    QString suffix; // "light-en" ...
    // main() creates this directory before the first page, so save() just joins file names to it.
    QString outDir;
    // Both wordings at every site, as the app does; not QObject::tr, which translates by catalogue.
    QString text(const char* en, const char* zh8) const { return zh ? QString::fromUtf8(zh8) : QString::fromUtf8(en); }
};

// Shows the window, waits for it to settle, grabs it into a PNG, then closes it and schedules its
// deletion. It takes the window over: callers must not use w afterwards. A file that can't be
// written is reported on stderr and the run goes on with the next page.
void save(QWidget* w, const Context& c, const QString& name)
{
    // Equal limits mean the height was fixed, as overlayWindow() does. Such a window is grabbed
    // whole, with no stretch, resize or trimming.
    const bool fixedHeight = w->minimumHeight() == w->maximumHeight();
    if (auto* page = qobject_cast<Page*>(w); page && !fixedHeight)
        page->column()->addStretch(1);
    // Much taller than needed, so that no row is squeezed; the stretch added above takes the spare
    // height and the samples keep their own.
    if (!fixedHeight)
        w->resize(w->width(), 4000);
    // The window has to be shown before the trimming below, because isVisible() is false for the
    // children of a hidden window.
    w->show();
    // Besides letting animations end, this wait runs the queued focus() calls that pages posted
    // while they were being built.
    settle(450);
    // Trim to the content (the stretch takes what is left below it).
    int bottom = w->height();
    if (!fixedHeight) {
        bottom = 0;
        // Direct children only: geometry() is relative to the parent, so a nested widget's bottom
        // edge would be measured from another origin. The overlay host is left out because it
        // covers the window and would undo the trimming.
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && child->objectName() != QLatin1String("pelmoraOverlayHost"))
                bottom = std::max(bottom, child->geometry().bottom());
        }
        // The same 28 as the page's bottom margin. A last child at top 600 with height 40 has
        // bottom() 639, so the grab is 667 high.
        bottom += 28;
    }
    // For example "01-theme" in the light English pass becomes 01-theme-light-en.png.
    const QString file = QDir(c.outDir).filePath(name + QLatin1Char('-') + c.suffix + QStringLiteral(".png"));
    // The grab is taken at the device pixel ratio, so with --scale 2 the PNG has twice the width
    // and height in pixels.
    if (!w->grab(QRect(0, 0, w->width(), bottom)).save(file))
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    w->close();
    w->deleteLater();
    settle(20);
}

// A handler that does nothing. It is passed where a sample has to look enabled, since a null
// handler means disabled.
std::function<void()> noop()
{
    return [] {};
}

// Without onPressed the button is disabled.
ZavixButton* button(const QString& label, const ZavixButtonOptions& o, std::function<void()> onPressed = noop())
{
    return new ZavixButton(label, std::move(onPressed), o);
}

// Theme: the 32 roles, the type scale and the welcome mesh.
void pageTheme(const Context& c)
{
    // The sections have no captions of their own here: the grids and text lines go straight into
    // the page column, below the row that section() opened.
    auto* page = new Page(c.theme, c.text("Theme", "主题"), 980);
    page->section(c.text("Colour roles", "颜色角色"));
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    // Turning the index into a role relies on the enum values running from 0 to
    // kZavixColorRoleCount - 1 without gaps.
    for (int i = 0; i < kZavixColorRoleCount; ++i) {
        auto role = ZavixColorRole(i);
        auto* sw = new QWidget;
        sw->setFixedSize(210, 34);
        auto* l = new QHBoxLayout(sw);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        // Both colours are looked up through the chip itself at paint time, when it already sits
        // inside the themed page.
        struct Chip : QWidget {
            ZavixColorRole role;
            explicit Chip(ZavixColorRole r) : role(r) { setFixedSize(34, 34); }
            void paintEvent(QPaintEvent*) override
            {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(zavix(this).border, 1));
                p.setBrush(zavix(this).role(role));
                // The half-pixel inset puts the one-pixel border on pixel centres, from 0.5 to
                // 33.5, so it stays sharp and isn't cut off at the edge of the 34-pixel chip.
                p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
            }
        };
        l->addWidget(new Chip(role));
        // The label text is fixed here from the theme's scheme. HexArgb puts the alpha first, so a
        // half-transparent black would read #80000000 and translucent roles can be told from solid
        // ones.
        const QColor col = c.theme->scheme().role(role);
        auto* name = new ZavixLabel(roleName(role) + QLatin1Char('\n') + col.name(QColor::HexArgb).toUpper(),
                                    ZavixTextStyles::small(), ZavixColorRole::textSecondary);
        l->addWidget(name, 1);
        // Four swatches to a row: role 5 lands in row 1, column 1.
        grid->addWidget(sw, i / 4, i % 4);
    }
    page->column()->addLayout(grid);

    page->section(c.text("Text styles", "文字样式"));
    // Pairs a style with the name printed in front of its sample, so each line says which style it
    // shows.
    struct S {
        const char* name;
        ZavixTextStyle style;
    };
    const S styles[] = {{"display", ZavixTextStyles::display()},  {"subdisplay", ZavixTextStyles::subdisplay()},
                        {"title", ZavixTextStyles::title()},      {"heading", ZavixTextStyles::heading()},
                        {"body", ZavixTextStyles::body()},        {"caption", ZavixTextStyles::caption()},
                        {"label", ZavixTextStyles::label()},      {"small", ZavixTextStyles::small()},
                        {"overline", ZavixTextStyles::overline()}, {"monospace", ZavixTextStyles::monospace()}};
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    for (const S& s : styles) {
        // The samples mix Latin and Chinese in both languages, so one line shows how the two
        // scripts sit together in a style. The monospace one adds digits and symbols, as a
        // password would have.
        const QString sample = s.style.monospace ? QStringLiteral("Xk9$-2fQ 7hP!wZ 中文")
                                                 : c.text("Unlock your vault — 解锁保险库", "解锁你的保险库 Unlock 2026");
        col->addWidget(new ZavixLabel(QString::fromLatin1(s.name) + QStringLiteral("  ") + sample, s.style,
                                      ZavixColorRole::text));
    }
    page->column()->addLayout(col);

    page->section(c.text("Welcome mesh", "欢迎页渐变"));
    struct Mesh : QWidget {
        Mesh() { setFixedSize(460, 200); }
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // The background goes down first and the mesh is painted over it; the frame comes last
            // so the mesh can't cover it.
            p.fillRect(rect(), zavix(this).background);
            ZavixGradients::paintWelcomeMesh(p, QRectF(rect()), zavix(this), brightnessOf(this));
            p.setPen(zavix(this).border);
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    };
    page->add(new Mesh);
    save(page, c, QStringLiteral("01-theme"));
}

// Icons, categories and the brand.
void pageIcons(const Context& c)
{
    auto* page = new Page(c.theme, c.text("Icons and brand", "图标与品牌"), 980);
    page->section(c.text("Icon vocabulary", "图标"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const auto icons = allZavixIcons();
    for (int i = 0; i < icons.size(); ++i) {
        auto* cell = new QWidget;
        auto* l = new QVBoxLayout(cell);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(3);
        // The colour is taken from the page because the icon has no parent yet, and so no themed
        // window to look it up in.
        l->addWidget(new ZavixIcon(icons[i], 20, zavix(page).text), 0, Qt::AlignHCenter);
        auto* name = new ZavixLabel(QString::fromLatin1(iconGlyph(icons[i]).value), ZavixTextStyle{10, 400, 0, 1.3},
                                    ZavixColorRole::textSecondary);
        name->setAlignment(Qt::AlignHCenter);
        // One line and a fixed cell width keep the columns even, however long an icon's name is.
        name->setMaxLines(1);
        l->addWidget(name);
        cell->setFixedWidth(98);
        // Nine icons to a row: index 20 lands in row 2, column 2.
        grid->addWidget(cell, i / 9, i % 9);
    }
    page->column()->addLayout(grid);

    page->section(c.text("Category icons", "分类图标"));
    const char* keys[] = {"login",       "password", "secure_note", "credit_card", "bank_account", "identity",
                          "membership",  "server",   "ssh_key",     "database",    "wifi",         "software_license",
                          "passport",    "driver_license", "email_account", "reward_program", "permit", "social",
                          "api_token",   "custom_item", "unknown"};
    int n = 0;
    // The row breaks when n is 11, so the first eleven keys, up to "wifi", fill one row and the
    // other ten start a second one with "software_license".
    for (const char* k : keys) {
        if (n++ == 11)
            page->row();
        // The icon gets the full key; the caption is cut to 12 characters so it doesn't widen the
        // cell, and "software_license" reads "software_lic".
        page->add(new CategoryIcon(QString::fromLatin1(k), 40, 10), QString::fromLatin1(k).left(12));
    }
    // The captions in this row repeat the two numbers passed after the key.
    page->row();
    page->add(new CategoryIcon(QStringLiteral("login"), 28, 7), QStringLiteral("28/7"));
    page->add(new CategoryIcon(QStringLiteral("credit_card"), 32, 8), QStringLiteral("32/8"));
    page->add(new CategoryIcon(QStringLiteral("identity"), 56, 12), QStringLiteral("56/12"));
    page->add(new CategoryIcon(QStringLiteral("wifi"), 72, 18), QStringLiteral("72/18"));

    page->section(c.text("Mark, brand square and logo", "标志、品牌方块与徽标"));
    page->add(new ZavixMark(32), QStringLiteral("mark 32"));
    page->add(new ZavixMark(56), QStringLiteral("mark 56"));
    page->add(new ZavixBrandSquare(26, new ZavixIcon(ZavixIcons::shield, 13, QColor(Qt::white))), QStringLiteral("26"));
    page->add(new ZavixBrandSquare(32, new ZavixMark(18, QColor(Qt::white))), QStringLiteral("32 + mark"));
    page->add(new ZavixBrandSquare(44, new ZavixIcon(ZavixIcons::lock, 18, QColor(Qt::white))), QStringLiteral("44"));
    page->add(new ZavixBrandSquare(64, new ZavixMark(34, QColor(Qt::white))), QStringLiteral("64"));
    page->add(new ZavixBrandSquare(88, new ZavixMark(46, QColor(Qt::white))), QStringLiteral("88"));
    page->add(new PelmoraLogo(64), QStringLiteral("logo 64"));
    page->add(new PelmoraLogo(96), QStringLiteral("logo 96"));

    page->section(c.text("Site icons", "网站图标"));
    // A small picture is drawn and encoded in memory, so the sample with image bytes needs neither
    // a file nor the network.
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(QColor(0xFF, 0x6A, 0x00));
    {
        // The block ends the painter before the image is encoded below; an image should not be
        // read while a painter is still active on it.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(14, 14, 36, 36));
    }
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    page->add(new BrandFavicon(QStringLiteral("github.com"), QStringLiteral("GitHub"), {}, 36, 8), QStringLiteral("GitHub"));
    // These samples go through the different inputs an icon can get: a domain, a full address as
    // the title with no domain, an empty title, real PNG bytes and bytes that are no image.
    page->add(new BrandFavicon(std::nullopt, QStringLiteral("https://www.example.com"), {}, 36, 8), QStringLiteral("scheme+www"));
    page->add(new BrandFavicon(QStringLiteral("cmbchina.com"), QStringLiteral("招商银行"), {}, 40, 8), QStringLiteral("招商银行"));
    page->add(new BrandFavicon(std::nullopt, QString(), {}, 40, 8), QStringLiteral("empty → ?"));
    page->add(new BrandFavicon(QStringLiteral("abc"), QStringLiteral("abc"), {}, 56, 12), QStringLiteral("pair 2"));
    page->add(new BrandFavicon(QStringLiteral("site.io"), QStringLiteral("Site"), png, 56, 12), QStringLiteral("bytes"));
    // "nope" can't be decoded as an image, so this cell shows what is drawn when bytes are given
    // but unusable.
    page->add(new BrandFavicon(QStringLiteral("x.io"), QStringLiteral("Broken"), QByteArray("nope"), 56, 12),
              QStringLiteral("bad bytes"));
    page->add(new BrandFavicon(QStringLiteral("mail.qq.com"), QStringLiteral("QQ 邮箱"), {}, 72, 18), QStringLiteral("72/18"));
    save(page, c, QStringLiteral("02-icons"));
}

// Builds eight sections, four variants in plain and danger form, each with the same run of states
// so that rows can be compared down the page; long labels, icon buttons and links follow.
void pageButtons(const Context& c)
{
    auto* page = new Page(c.theme, c.text("Buttons", "按钮"), 1040);
    // The trailing underscore matters: a local called save would hide the save() function that is
    // called at the end.
    const QString save_ = c.text("Save", "保存");
    // Has to stay in the same order as names below, since one index reads both.
    const ZavixButtonVariant variants[] = {ZavixButtonVariant::primary, ZavixButtonVariant::secondary,
                                           ZavixButtonVariant::ghost, ZavixButtonVariant::soft};
    const char* names[] = {"primary", "secondary", "ghost", "soft"};
    for (bool danger : {false, true}) {
        for (int v = 0; v < 4; ++v) {
            page->section(QString::fromLatin1(names[v]) + (danger ? QStringLiteral(" · danger") : QString()));
            const ZavixButtonOptions md{.variant = variants[v], .size = ZavixButtonSize::md, .danger = danger};
            page->add(button(save_, md), QStringLiteral("rest"));
            // add() returns the sample and not the cell around it, so the hover events reach the
            // button itself.
            hover(page->add(button(save_, md), QStringLiteral("hover")));
            auto* pr = page->add(button(save_, md), QStringLiteral("pressed"));
            // The pointer enters before it presses, as it would in use. No release is sent, so the
            // button is still held down when the page is grabbed.
            hover(pr);
            press(pr);
            // The focus call below is queued because the page isn't on screen yet; it runs during
            // the wait in save(), after show(), when the window can be activated.
            auto* f = page->add(button(save_, md), QStringLiteral("focus"));
            // One widget can hold the focus: the primary row shows it.
            if (v == 0 && !danger)
                QMetaObject::invokeMethod(f, [f] { focus(f); }, Qt::QueuedConnection);
            page->add(button(save_, md, nullptr), QStringLiteral("disabled"));
            page->add(button(save_, {.variant = variants[v], .size = ZavixButtonSize::md, .danger = danger,
                                     .loading = true}),
                      QStringLiteral("loading"));
            // Designated initialisers must follow the order in which the options struct declares
            // its fields, so leadingIcon stands before danger here.
            page->add(button(c.text("Add item", "新建项目"), {.variant = variants[v],
                                                            .size = ZavixButtonSize::sm,
                                                            .leadingIcon = ZavixIcons::plus,
                                                            .danger = danger}),
                      QStringLiteral("sm + icon"));
            page->add(button(c.text("Continue", "继续"), {.variant = variants[v],
                                                        .size = ZavixButtonSize::lg,
                                                        .trailingIcon = ZavixIcons::arrow,
                                                        .danger = danger}),
                      QStringLiteral("lg + trailing"));
        }
    }
    page->section(c.text("Full width and long labels", "全宽与长标签"));
    auto* full = button(c.text("Unlock", "解锁"), {.variant = ZavixButtonVariant::primary,
                                                 .size = ZavixButtonSize::lg,
                                                 .leadingIcon = ZavixIcons::lock});
    // A width well beyond what the label needs shows how the content sits in a stretched button.
    full->setFixedWidth(420);
    page->add(full, QStringLiteral("full width 420"));
    auto* longB = button(c.text("Export every item to an encrypted backup file", "将所有项目导出为加密备份文件并保存到本机"),
                         {.variant = ZavixButtonVariant::secondary,
                          .size = ZavixButtonSize::md,
                          .leadingIcon = ZavixIcons::exportIcon,
                          .trailingIcon = ZavixIcons::chevronRight});
    // Too narrow for either wording together with two icons, which forces the label to be
    // shortened.
    longB->setFixedWidth(220);
    page->add(longB, QStringLiteral("ellipsis"));

    page->section(c.text("Icon buttons, text links", "图标按钮、文字链接"));
    for (qreal s : {22.0, 24.0, 28.0, 32.0})
        page->add(new ZavixIconButton(ZavixIcons::copy, noop(), c.text("Copy", "复制"), s),
                  QStringLiteral("%1").arg(s));
    hover(page->add(new ZavixIconButton(ZavixIcons::edit, noop(), c.text("Edit", "编辑"), 28), QStringLiteral("hover")));
    auto* ip = page->add(new ZavixIconButton(ZavixIcons::trash, noop(), c.text("Delete", "删除"), 28), QStringLiteral("pressed"));
    // As with the buttons above, enter comes before press and the press is never released.
    hover(ip);
    press(ip);
    page->add(new ZavixIconButton(ZavixIcons::starFill, noop(), c.text("Favourite", "收藏"), 28, true), QStringLiteral("active"));
    page->add(new ZavixIconButton(ZavixIcons::eye, nullptr, c.text("Show", "显示"), 28), QStringLiteral("disabled"));
    page->add(new ZavixTextLink(c.text("Forgot password?", "忘记密码?"), noop()), QStringLiteral("link"));
    page->add(new ZavixTextLink(c.text("Learn more", "了解更多"), nullptr), QStringLiteral("disabled link"));
    page->add(new ZavixTextLink(c.text("Use recovery key", "使用恢复密钥"), noop(), ZavixTextStyles::label().withWeight(600)),
              QStringLiteral("label style"));
    save(page, c, QStringLiteral("03-buttons"));
}

// The bridge is borrowed from main(), which makes one per pass; among the pages, this is the one
// that receives it.
void pageInputs(const Context& c, SecureInputBridge* bridge)
{
    auto* page = new Page(c.theme, c.text("Inputs", "输入框"), 1260);
    bridge->attach(page);
    // Takes the options by value: each widget gets its own copy, so the caller can go on changing
    // the same struct for the next sample.
    auto input = [](ZavixInputOptions o) {
        auto* w = new ZavixInput(std::move(o));
        w->setFixedWidth(280);
        return w;
    };
    // Returns a handler that ignores the text. Having one is what makes an input editable here;
    // the read-only sample further down has neither a handler nor a controller.
    auto editable = [] { return [](const QString&) {}; };
    page->section(c.text("States", "状态"));
    // The struct is built up from sample to sample and nothing is reset, so the error sample also
    // carries the hint and the value set before it.
    ZavixInputOptions o;
    o.hint = c.text("Title", "标题");
    o.onChanged = editable();
    page->add(input(o), QStringLiteral("empty + hint"));
    o.initialValue = c.text("GitHub work account", "招商银行 储蓄卡");
    page->add(input(o), QStringLiteral("value"));
    auto* focused = input(o);
    page->add(focused, QStringLiteral("focused"));
    // Queued for the same reason as on the buttons page. The focus goes to the inner editor, the
    // part that takes the typing, not to the surrounding frame.
    QMetaObject::invokeMethod(focused, [focused] { focus(focused->editor()); }, Qt::QueuedConnection);
    o.error = true;
    page->add(input(o), QStringLiteral("error"));
    page->row();
    ZavixInputOptions pw;
    pw.obscure = true;
    pw.initialValue = QStringLiteral("correct-horse-battery");
    pw.onChanged = editable();
    pw.prefixIcon = ZavixIcons::lock;
    pw.large = true;
    pw.hint = c.text("Master password", "主密码");
    page->add(input(pw), QStringLiteral("large, obscured, prefix"));
    ZavixInputOptions mono;
    mono.monospace = true;
    mono.initialValue = QStringLiteral("JBSWY3DPEHPK3PXP");
    mono.onChanged = editable();
    // The suffix is a widget and can have just one parent, so options that hold one must not be
    // used for a second input.
    mono.suffix = new ZavixIconButton(ZavixIcons::paste, noop(), c.text("Paste", "粘贴"), 26);
    page->add(input(mono), QStringLiteral("monospace + suffix"));
    ZavixInputOptions ro;
    ro.initialValue = QStringLiteral("~/Documents/Pelmora");
    ro.prefixIcon = ZavixIcons::folder;
    page->add(input(ro), QStringLiteral("read-only (no controller)"));
    page->row();
    // The page is the controller's parent, so the controller lives as long as the input that uses
    // it; the options carry just a pointer. The text mixes letters, digits, symbols, a space and
    // Chinese to bring out the different colours.
    auto* colored = new ColoredPasswordController(QStringLiteral("Tr0ub4dor&3 中文!"), page);
    ZavixInputOptions cp;
    cp.controller = colored;
    cp.monospace = true;
    cp.suffix = new ZavixIconButton(ZavixIcons::eyeOff, noop(), c.text("Hide", "隐藏"), 26);
    page->add(input(cp), QStringLiteral("coloured password"));
    auto* plain = new ColoredPasswordController(QStringLiteral("Tr0ub4dor&3"), page);
    // The same kind of controller with colouring switched off, to set beside the sample before it.
    plain->setEnabled(false);
    ZavixInputOptions cp2;
    cp2.controller = plain;
    cp2.monospace = true;
    page->add(input(cp2), QStringLiteral("colouring off"));
    auto* search = new ZavixSearchBar(c.text("Search vault", "搜索保险库"), nullptr, [](const QString&) {});
    search->setFixedWidth(280);
    page->add(search, QStringLiteral("search bar"));

    page->section(c.text("Multi-line and fields", "多行与字段"));
    ZavixInputOptions ml;
    ml.maxLines = 4;
    ml.initialValue = c.text("Recovery codes are stored in the safe.\nSecond line of the note.",
                           "恢复代码存放在保险柜里。\n备注的第二行内容。");
    ml.prefixIcon = ZavixIcons::note;
    ml.onChanged = editable();
    auto* mlw = input(ml);
    // Replaces the width of 280 that input() has just set.
    mlw->setFixedWidth(340);
    page->add(mlw, QStringLiteral("multi-line"));
    ZavixInputOptions fo;
    fo.hint = QStringLiteral("https://");
    fo.onChanged = editable();
    fo.keyboardType = ZavixKeyboardType::url;
    auto* field = new ZavixField(c.text("Website", "网址"), input(fo),
                                 c.text("Autofill offers this item on the site.", "自动填充会在该网站上推荐此项目。"));
    field->setFixedWidth(300);
    page->add(field, QStringLiteral("field"));
    save(page, c, QStringLiteral("04-inputs"));
}

// Shows the masks first, then the states reached through hovering or revealing. One password
// option set serves several samples, so that they differ in state and not in content.
void pageSecureField(const Context& c)
{
    auto* page = new Page(c.theme, c.text("Secure field", "安全字段"), 980);
    // By value again: pw is passed in several times and has to stay unchanged between the calls.
    auto sf = [&](SecureFieldOptions o) {
        auto* w = new SecureField(std::move(o));
        w->setFixedWidth(440);
        return w;
    };
    page->section(c.text("Masks", "掩码"));
    SecureFieldOptions pw;
    pw.label = c.text("Password", "密码");
    pw.value = QStringLiteral("Xk9$-2fQ7hP!wZ3mN8r&tY");
    pw.secret = true;
    pw.monospace = true;
    pw.copyable = true;
    page->add(sf(pw), QStringLiteral("secret, full"));
    SecureFieldOptions card;
    card.label = c.text("Card number", "卡号");
    card.value = QStringLiteral("4111111111111111");
    card.mask = SecureFieldMask::lastFour;
    card.monospace = true;
    card.copyable = true;
    page->add(sf(card), QStringLiteral("lastFour"));
    page->row();
    SecureFieldOptions key;
    key.label = c.text("API key", "API 密钥");
    key.value = QStringLiteral("sk_live_51HqLyjWDarjtT1zdp7dc");
    key.mask = SecureFieldMask::firstAndLast;
    key.monospace = true;
    key.copyable = true;
    page->add(sf(key), QStringLiteral("firstAndLast"));
    // Neither secret nor masked, so the value stands in clear text and copying is the one extra it
    // has.
    SecureFieldOptions user;
    user.label = c.text("Username", "用户名");
    user.value = QStringLiteral("alice@example.com");
    user.copyable = true;
    page->add(sf(user), QStringLiteral("plain"));

    page->section(c.text("Revealed, hovered, actions", "显示、悬停、操作"));
    auto* shown = sf(pw);
    // Revealed before the page is shown, so any change of state is over by the time of the grab.
    shown->toggleShown();
    page->add(shown, QStringLiteral("revealed (coloured)"));
    auto* hov = sf(pw);
    page->add(hov, QStringLiteral("hover: split button"));
    // The events go to the whole field, because the buttons in question appear when the field is
    // hovered.
    hover(hov);
    page->row();
    SecureFieldOptions web;
    web.label = c.text("Website", "网址");
    web.value = QStringLiteral("https://github.com/login");
    // The action is a widget too, so this option set is good for one field.
    web.action = new ZavixIconButton(ZavixIcons::external, noop(), c.text("Open in browser", "在浏览器中打开"), 28);
    auto* webw = sf(web);
    page->add(webw, QStringLiteral("hover: action"));
    hover(webw);
    // Copied before the meter is added, so pw itself never holds a widget that two fields would
    // have to share.
    SecureFieldOptions withBadge = pw;
    withBadge.trailing = new PasswordStrengthMeter(3, c.text("Strong", "强"));
    page->add(sf(withBadge), QStringLiteral("trailing strength"));
    page->row();
    // No value is set: this is how a copyable field looks when there is nothing to copy.
    SecureFieldOptions empty;
    empty.label = c.text("One-time code", "一次性验证码");
    empty.copyable = true;
    page->add(sf(empty), QStringLiteral("empty"));
    SecureFieldOptions note;
    note.label = c.text("Notes", "备注");
    note.value = c.text("The router admin page is on 192.168.1.1. Change the default password after every firmware "
                      "update, and keep the recovery sheet in the drawer.",
                      "路由器管理页面在 192.168.1.1。每次固件更新后都要修改默认密码,恢复单放在抽屉里。");
    note.multiline = true;
    note.copyable = true;
    page->add(sf(note), QStringLiteral("multiline"));
    save(page, c, QStringLiteral("05-secure-field"));
}

// Puts the toggle, checkbox, slider, strength meter and coloured text side by side. The samples
// are fed fixed values and their handlers ignore what they report, so the page looks the same on
// each run.
void pageControls(const Context& c)
{
    auto* page = new Page(c.theme, c.text("Controls", "控件"), 980);
    // Ignores the wanted value. It is still needed, because a toggle without a handler is
    // disabled, as the last two samples in this section show.
    auto set = [](bool) {};
    page->section(c.text("Toggle", "开关"));
    page->add(new ZavixToggle(false, set), QStringLiteral("off"));
    page->add(new ZavixToggle(true, set), QStringLiteral("on"));
    hover(page->add(new ZavixToggle(false, set), QStringLiteral("off hover")));
    hover(page->add(new ZavixToggle(true, set), QStringLiteral("on hover")));
    auto* pt = page->add(new ZavixToggle(true, set), QStringLiteral("pressed"));
    // No release follows, so the thumb is still shrunk when the page is grabbed.
    press(pt);
    // The third argument picks the small metrics; the handler and the behaviour stay the same.
    page->add(new ZavixToggle(false, set, true), QStringLiteral("small off"));
    page->add(new ZavixToggle(true, set, true), QStringLiteral("small on"));
    page->add(new ZavixToggle(true, nullptr), QStringLiteral("disabled on"));
    page->add(new ZavixToggle(false, nullptr), QStringLiteral("disabled off"));

    page->section(c.text("Checkbox", "复选框"));
    page->add(new ZavixCheckbox(false, set), QStringLiteral("md off"));
    page->add(new ZavixCheckbox(true, set), QStringLiteral("md on"));
    page->add(new ZavixCheckbox(true, set, c.text("Symbols (!@#)", "符号 (!@#)")), QStringLiteral("label"));
    page->add(new ZavixCheckbox(false, set, c.text("Digits", "数字"), ZavixCheckboxSize::sm), QStringLiteral("sm"));
    hover(page->add(new ZavixCheckbox(false, set, c.text("I saved the kit", "我已保存应急包")), QStringLiteral("hover")));

    page->section(c.text("Slider", "滑块"));
    auto* s1 = new ZavixSlider(20, 8, 64, 56, [](double) {});
    s1->setFixedWidth(260);
    page->add(s1, QStringLiteral("length 20"));
    // The value equals the upper limit of 64, so the thumb stands at the far end of the track.
    auto* s2 = new ZavixSlider(64, 8, 64, 56, [](double) {});
    s2->setFixedWidth(260);
    hover(page->add(s2, QStringLiteral("max, hover")));

    page->section(c.text("Strength", "强度"));
    // The labels below name scores 0 to 4. The extra -1 and 99 lie outside that range and show
    // what the meter draws for them.
    for (int score : {-1, 0, 1, 2, 3, 4, 99}) {
        auto* m = new PasswordStrengthMeter(score);
        m->setFixedWidth(100);
        page->add(m, QStringLiteral("bar %1").arg(score));
    }
    page->row();
    const char* en[] = {"Very weak", "Weak", "Fair", "Strong", "Very strong"};
    const char* zh[] = {"极弱", "弱", "一般", "强", "极强"};
    // The score is the index into both word lists, so each list needs exactly five entries, from
    // weakest to strongest.
    for (int score = 0; score <= 4; ++score)
        page->add(new PasswordStrengthMeter(score, c.text(en[score], zh[score])), QStringLiteral("label %1").arg(score));

    page->section(c.text("Coloured password text", "彩色密码文本"));
    page->add(new ColoredPasswordText(QStringLiteral("aB3$ 中é7\u0301x"), 16, 500, 0.4), QStringLiteral("mixed"));
    page->add(new ColoredPasswordText(QStringLiteral("Xk9$-2fQ 7hP!w"), 28, 600, 1.2), QStringLiteral("28 / 600"));
    save(page, c, QStringLiteral("06-controls"));
}

void pageCards(const Context& c)
{
    auto* page = new Page(c.theme, c.text("Cards and badges", "卡片与徽章"), 980);
    page->section(c.text("Card", "卡片"));
    auto* body = new ZavixLabel(c.text("Lock after 5 minutes of inactivity.", "闲置 5 分钟后自动锁定。"),
                                ZavixTextStyles::body(), ZavixColorRole::text);
    auto* card = new ZavixCard(body);
    card->setFixedWidth(300);
    page->add(card, QStringLiteral("regular"));
    auto* card2 = new ZavixCard(new ZavixLabel(c.text("Compact card", "紧凑卡片"), ZavixTextStyles::body()), true, 14);
    card2->setFixedWidth(220);
    page->add(card2, QStringLiteral("compact, radius 14"));

    page->section(c.text("Badges", "徽章"));
    // tones, en and zh are read with one index and must keep the same order and length; the
    // caption prints that index.
    const ZavixBadgeTone tones[] = {ZavixBadgeTone::neutral, ZavixBadgeTone::primary, ZavixBadgeTone::success,
                                    ZavixBadgeTone::warning, ZavixBadgeTone::danger};
    const char* en[] = {"Work", "Login", "Strong", "Reused", "Breached"};
    const char* zh[] = {"工作", "登录", "强", "重复使用", "已泄露"};
    for (int i = 0; i < 5; ++i)
        page->add(new ZavixBadge(c.text(en[i], zh[i]), tones[i]), QStringLiteral("tone %1").arg(i));
    page->row();
    page->add(new ZavixBadge(c.text("Passkey", "通行密钥"), ZavixBadgeTone::primary, ZavixIcons::fingerprint),
              QStringLiteral("icon"));
    page->add(new ZavixBadge(c.text("2FA", "两步验证"), ZavixBadgeTone::success, ZavixIcons::check, true),
              QStringLiteral("small"));
    page->add(new ZavixBadge(c.text("finance", "财务"), ZavixBadgeTone::neutral, std::nullopt, false, noop()),
              QStringLiteral("close"));
    // The close handler is what gives a badge its close chip; noop() is enough to make the chip
    // appear.
    auto* closable = new ZavixBadge(c.text("travel", "旅行"), ZavixBadgeTone::primary, std::nullopt, false, noop());
    page->add(closable, QStringLiteral("close hover"));
    // The chip is a widget of its own, so the hover is sent to it and not to the badge.
    hover(closable->closeChip());

    page->section(c.text("Hint cards", "提示卡片"));
    // ht and hi are paired by index, so each tone keeps its own icon.
    const HintTone ht[] = {HintTone::neutral, HintTone::info, HintTone::warning, HintTone::danger, HintTone::success};
    const ZavixIcons hi[] = {ZavixIcons::info, ZavixIcons::shield, ZavixIcons::alert, ZavixIcons::breach,
                             ZavixIcons::check};
    for (int i = 0; i < 5; ++i) {
        // Three cards fill a row: 3 * (290 + 12 of cell margins) + 2 * 6 of spacing = 918, within
        // the 924 left between the page's side margins. A fourth would not fit.
        if (i == 3)
            page->row();
        // Cards 0, 2 and 4 get a title while 1 and 3 have just the body text, so both forms are
        // seen.
        auto* h = new HintCard(hi[i], ht[i], i % 2 == 0 ? std::optional<QString>(c.text("Keep your kit safe", "妥善保管应急包"))
                                                         : std::nullopt,
                               c.text("The Emergency Kit holds your recovery key. Print it or save it somewhere only you "
                                    "can reach.",
                                    "应急包中保存着你的恢复密钥。请打印或保存在只有你能访问的地方。"));
        h->setFixedWidth(290);
        page->add(h);
    }

    page->section(c.text("Stat cards", "统计卡片"));
    // The five arrays from here to sv are read with one index, so a new card needs an entry in
    // each of them and a higher loop limit.
    const StatTone st[] = {StatTone::neutral, StatTone::primary, StatTone::success, StatTone::warning, StatTone::danger};
    const char* sl[] = {"Items", "Score", "Strong", "Reused passwords that need attention", "Breached"};
    const char* slz[] = {"项目", "评分", "强密码", "需要处理的重复密码", "已泄露"};
    const ZavixIcons si[] = {ZavixIcons::all, ZavixIcons::shield, ZavixIcons::check, ZavixIcons::duplicate,
                             ZavixIcons::breach};
    const char* sv[] = {"128", "86", "97", "11", "3"};
    for (int i = 0; i < 5; ++i) {
        // One label is far longer than the others, to show how a card of fixed width copes with
        // it, and card 1 alone has the extra word beside its number.
        auto* s = new StatCard(c.text(sl[i], slz[i]), QString::fromLatin1(sv[i]),
                               i == 1 ? std::optional<QString>(c.text("Good", "良好")) : std::nullopt, si[i], st[i]);
        // Five cards use the row exactly: 5 * (168 + 12) + 4 * 6 = 924, which is 980 less the two
        // side margins of 28. A wider card would overfill it.
        s->setFixedWidth(168);
        page->add(s);
    }
    save(page, c, QStringLiteral("07-cards"));
}

void pageStatus(const Context& c)
{
    auto* page = new Page(c.theme, c.text("Status", "状态"), 980);
    page->section(c.text("Empty state", "空状态"));
    auto* e1 = new ZavixEmptyState(ZavixIcons::search, c.text("No results", "没有结果"));
    // A fixed size gives the empty state some space to arrange itself in; inside a cell it would
    // otherwise get no more than it asks for.
    e1->setFixedSize(300, 180);
    page->add(e1, QStringLiteral("title only"));
    auto* e2 = new ZavixEmptyState(
        ZavixIcons::lock, c.text("Your vault is empty", "保险库是空的"),
        c.text("Add your first login, card or note.", "添加你的第一个登录、卡片或备注。"),
        button(c.text("New item", "新建项目"),
               {.variant = ZavixButtonVariant::primary, .size = ZavixButtonSize::md, .leadingIcon = ZavixIcons::plus}));
    e2->setFixedSize(360, 240);
    page->add(e2, QStringLiteral("with subtitle and action"));

    page->section(c.text("Skeletons", "骨架屏"));
    auto* lines = new ZavixSkeletonLines(6, 8);
    lines->setFixedWidth(300);
    page->add(lines, QStringLiteral("lines"));
    // A plain container stacks the three tiles so that they count as one sample with one caption.
    auto* tiles = new QWidget;
    auto* tl = new QVBoxLayout(tiles);
    tl->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        tl->addWidget(new ZavixSkeletonListTile);
    tiles->setFixedWidth(320);
    page->add(tiles, QStringLiteral("list tiles"));
    page->add(new ZavixSkeleton(120, 28, 8), QStringLiteral("120×28"));

    page->section(c.text("Sync badge", "同步徽章"));
    // The states and both word lists share an index and must stay in the same order.
    const SyncState states[] = {SyncState::synced, SyncState::syncing, SyncState::offline, SyncState::failed,
                                SyncState::localOnly};
    const char* en[] = {"Synced", "Syncing", "Offline", "Sync failed", "This device only"};
    const char* zh[] = {"已同步", "正在同步", "离线模式", "同步失败", "仅本机"};
    for (int i = 0; i < 5; ++i)
        page->add(new SyncStatusBadge(states[i], c.text(en[i], zh[i]), c.text("just now", "刚刚")),
                  QStringLiteral("state %1").arg(i));
    save(page, c, QStringLiteral("08-status"));
}

// A window with some content under the overlay.
Page* overlayWindow(const Context& c, const QString& title, QSize size)
{
    auto* page = new Page(c.theme, title, size.width());
    // Fixing the height also tells save() to grab the whole window. Trimming to the content would
    // cut through an overlay that is placed relative to the full window.
    page->setFixedHeight(size.height());
    page->section(c.text("Behind the overlay", "覆盖层下方"));
    for (int i = 0; i < 3; ++i) {
        SecureFieldOptions o;
        o.label = c.text("Username", "用户名");
        o.value = QStringLiteral("alice%1@example.com").arg(i);
        auto* f = new SecureField(o);
        f->setFixedWidth(300);
        page->add(f);
        // Starting a row after each field stacks the fields; otherwise they would run on to the
        // right.
        page->row();
    }
    page->column()->addStretch(1);
    // With animations off, an overlay stands in its final place at once and the grab can't catch
    // it halfway.
    OverlayHost::of(page)->setAnimationsEnabled(false);
    return page;
}

// Each block builds its own window, opens one kind of overlay in it and gives the window up to
// save(). The windows are shown first, so that overlays are placed against a window that already
// has its final size.
void pageOverlays(const Context& c)
{
    {
        auto* w = overlayWindow(c, c.text("Confirmation dialog", "确认对话框"), {760, 460});
        w->show();
        // Nobody answers the dialog, so it is still open when save() takes the picture.
        ConfirmDialog::open(w, c.text("Move to trash", "移到废纸篓"),
                            c.text("“GitHub” moves to the trash. Items in the trash are erased after 30 days.",
                                 "“GitHub”将移到废纸篓。废纸篓中的项目会在 30 天后被永久删除。"),
                            c.text("Delete this item?", "删除此项目?"),
                            {.cancelLabel = c.text("Cancel", "取消"),
                             .dangerConfirm = true,
                             .icon = ZavixIcons::trash,
                             .tone = HintToneSeed::danger},
                            nullptr);
        save(w, c, QStringLiteral("09-dialog"));
    }
    {
        auto* w = overlayWindow(c, c.text("Three answers", "三个选项"), {760, 460});
        w->show();
        ConfirmDialogOptions o;
        // The secondary label adds the third answer, between confirming and cancelling;
        // secondaryDanger is set for that answer alone.
        o.secondaryLabel = c.text("Don’t save", "不保存");
        o.secondaryDanger = true;
        o.tone = HintToneSeed::info;
        o.icon = ZavixIcons::info;
        ConfirmDialog::open(w, c.text("Save", "保存"),
                            c.text("You have unsaved changes in this item.", "此项目有未保存的更改。"),
                            c.text("Save changes?", "保存更改?"), o, nullptr);
        save(w, c, QStringLiteral("10-dialog-three"));
    }
    {
        // 420 wide against 760 in the blocks above, to show the dialog where there is little room
        // at the sides.
        auto* w = overlayWindow(c, c.text("Narrow", "窄窗口"), {420, 520});
        w->show();
        ConfirmDialog::open(w, c.text("Erase", "抹掉"),
                            c.text("This erases every vault on this computer.", "这会抹掉此电脑上的所有保险库。"),
                            c.text("Erase local data?", "抹掉本地数据?"),
                            {.dangerConfirm = true, .icon = ZavixIcons::alert, .tone = HintToneSeed::warning}, nullptr);
        save(w, c, QStringLiteral("11-dialog-narrow"));
    }
    {
        auto* w = overlayWindow(c, c.text("Menu", "菜单"), {620, 400});
        auto* sort = button(c.text("Sort", "排序"), {.variant = ZavixButtonVariant::secondary,
                                                  .size = ZavixButtonSize::sm,
                                                  .trailingIcon = ZavixIcons::chevronDown});
        // The button goes straight into the window, outside the page's layout, so it has to be
        // sized and placed by hand.
        sort->setParent(w);
        sort->adjustSize();
        // Needs the width from adjustSize(): a button 100 wide goes to x = 620 - 28 - 100 = 492,
        // in line with the right page margin.
        sort->move(w->width() - 28 - sort->width(), 24);
        w->show();
        // Lets the window finish its layout, so the button's position read for the menu below is
        // final.
        settle(50);
        // The first string of an item is its value. selected and checkedValues below refer to
        // items by it, so the spellings have to match.
        QList<ZavixMenuItem> items{{QStringLiteral("title"), c.text("Title", "标题"), ZavixIcons::text, false},
                                   {QStringLiteral("updated"), c.text("Last edited", "最近编辑"), ZavixIcons::clock, false},
                                   {QStringLiteral("used"), c.text("Most used", "最常使用"), ZavixIcons::history, false},
                                   {QStringLiteral("kind"), c.text("Group by kind", "按类型分组"), ZavixIcons::all, true}};
        ZavixMenuOptions o;
        o.selected = QStringLiteral("updated");
        o.checkedValues = QVariantList{QStringLiteral("kind")};
        // The anchor is the button's rectangle in window coordinates; the menu is placed from it
        // and not from the button itself.
        openZavixMenu(QRect(sort->mapTo(w, QPoint(0, 0)), sort->size()), w, items, o, nullptr);
        save(w, c, QStringLiteral("12-menu"));
    }
    {
        auto* w = overlayWindow(c, c.text("Toast", "提示"), {620, 300});
        w->show();
        ToastOptions o;
        o.actionLabel = c.text("Clear now", "立即清除");
        o.onAction = noop();
        // The default durationMs of 2000 is well beyond the 450 ms that save() waits, so the toast
        // is still on screen for the grab.
        ToastManager::show(w, c.text("Copied password · clears in 30s", "已复制密码 · 30 秒后清除"), o);
        save(w, c, QStringLiteral("13-toast"));
    }
    {
        auto* w = overlayWindow(c, c.text("Toast, danger", "提示:错误"), {420, 300});
        w->show();
        ToastOptions o;
        o.tone = ToastTone::danger;
        o.icon = ZavixIcons::close;
        // A long message in a narrow window, to show how the toast behaves when the text doesn't
        // fit on one line.
        ToastManager::show(w,
                           c.text("Save failed: the vault is locked. Unlock it and try again; nothing was changed.",
                                "保存失败:保险库已锁定。请解锁后重试,没有任何更改。"),
                           o);
        save(w, c, QStringLiteral("14-toast-long"));
    }
    {
        auto* w = overlayWindow(c, c.text("Tooltip", "工具提示"), {520, 300});
        auto* copy = new ZavixIconButton(ZavixIcons::copy, noop(), c.text("Copy password", "复制密码"), 28);
        copy->setParent(w);
        copy->move(300, 110);
        auto* meter = new PasswordStrengthMeter(1, c.text("Weak", "弱"));
        meter->setParent(w);
        meter->adjustSize();
        meter->move(300, 200);
        // Must come before showNow(), which does nothing while its target is not visible.
        w->show();
        settle(50);
        hover(copy);
        // Called directly, since waiting out the hover delay, 500 ms by default, would take longer
        // than save() does. It also cancels the timer that the hover started. Each tooltip hides
        // just its own bubble, so the two can be on screen together.
        copy->tooltip()->showNow();
        meter->tooltip()->showNow();
        // The number decides where the file sorts in the directory, not when it is made: 15 is
        // written after 16.
        save(w, c, QStringLiteral("16-tooltip"));
    }
    {
        auto* w = overlayWindow(c, c.text("Large view", "放大显示"), {760, 420});
        SecureFieldOptions o;
        o.label = c.text("Password", "密码");
        o.value = QStringLiteral("Xk9$-2fQ7hP!wZ3mN8r&");
        o.secret = true;
        o.monospace = true;
        o.copyable = true;
        auto* f = new SecureField(o);
        f->setFixedWidth(300);
        w->add(f);
        w->show();
        settle(50);
        // Opened once the field is visible and laid out; the large view then covers the window
        // that save() grabs whole.
        f->showLarge();
        save(w, c, QStringLiteral("15-large-view"));
    }
}

} // namespace

// Runs in one of two ways: --crop cuts and enlarges part of a picture and exits, anything else
// renders the gallery. It returns 2 without an output directory, 1 when that directory can't be
// made or a crop fails, and 0 otherwise.
int main(int argc, char** argv)
{
    // Review helper: zavix_gallery --crop <in.png> <x> <y> <w> <h> <zoom> <out.png>
    if (argc == 9 && QString::fromLatin1(argv[1]) == QLatin1String("--crop")) {
        // This path needs no QApplication, as QImage works without one. A file that can't be read
        // gives a null image, which stays null through the next steps and fails to save, so the
        // exit code is 1.
        QImage img(QString::fromLocal8Bit(argv[2]));
        const QRect r(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
        const int zoom = atoi(argv[7]);
        QImage part = img.copy(r);
        // The fast transformation repeats pixels instead of blending them, so single pixels can be
        // judged: a 40 by 20 cut at zoom 4 becomes 160 by 80 in hard squares. A zoom of 0, which
        // atoi also returns for text, leaves nothing to save.
        part = part.scaled(part.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return part.save(QString::fromLocal8Bit(argv[8])) ? 0 : 1;
    }
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set
    // before. The offscreen plugin needs no display; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QString scale;
    // Stopping one short of the end guarantees that a value follows, so a --scale in last place is
    // ignored. When it is given twice, the later one counts.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--scale"))
            scale = QString::fromLocal8Bit(argv[i + 1]);
    }
    // Also read by Qt at start-up, so it too has to be set before QApplication is constructed.
    if (!scale.isEmpty())
        qputenv("QT_SCALE_FACTOR", scale.toLocal8Bit());
    QApplication app(argc, argv);
    // Checked after QApplication has taken the options it knows out of argc and argv, so argv[1]
    // is the first argument that Qt left over.
    if (argc < 2) {
        std::fprintf(stderr, "usage: zavix_gallery <output-directory> [--scale 2]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // mkpath() creates missing parents as well and succeeds when the directory already exists, so
    // the gallery can be written again to the same place.
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Fonts are registered before the first one is requested below. A missing font is reported and
    // rendering goes on with whatever Qt puts in its place.
    for (const QString& missing : ds::registerFonts())
        std::fprintf(stderr, "font missing: %s\n", qPrintable(missing));
    QFont base = zavixFont(13);
    QApplication::setFont(base);

    // Two brightnesses times two languages make four passes. Each writes 16 pictures, eight pages
    // and eight overlays, so a full run gives 64 files.
    for (ZavixBrightness b : {ZavixBrightness::light, ZavixBrightness::dark}) {
        for (bool zh : {false, true}) {
            // Made anew for each pass and declared ahead of the context, which keeps a pointer to
            // it.
            Theme theme(b);
            SecureInputBridge bridge;
            // The suffix joins brightness and language, as in "dark-zh", and keeps the passes from
            // overwriting each other's files.
            Context c{&theme, zh,
                      QString::fromLatin1(b == ZavixBrightness::dark ? "dark" : "light") +
                          (zh ? QStringLiteral("-zh") : QStringLiteral("-en")),
                      out};
            pageTheme(c);
            pageIcons(c);
            pageButtons(c);
            pageInputs(c, &bridge);
            pageSecureField(c);
            pageControls(c);
            pageCards(c);
            pageStatus(c);
            pageOverlays(c);
            // Gives events still pending from the last windows a chance to run while the theme and
            // the bridge exist; both are destroyed at the end of this block.
            settle(30);
        }
    }
    std::printf("gallery written to %s\n", qPrintable(out));
    return 0;
}
