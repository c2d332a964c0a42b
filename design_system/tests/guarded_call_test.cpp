// Callbacks that throw, driven with real events.
#include "design_system/components/guarded_call.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_checkbox.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_text_link.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/tests/component_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

namespace {

// A ComponentLog whose lines the test reads.
struct CapturedLog {
    // The sink captures this and appends to this object's own lines, so a CapturedLog has to stay
    // where it was built: a copy would keep writing into the original.
    CapturedLog() : log(log::Logger(u"[T] "_s, [this](const QString& l) { lines.append(l); })) {}
    QStringList lines;
    // Members are built in declaration order and destroyed in reverse, so lines must stay above
    // log: the sink then has a list to append to for as long as the logger lives.
    ComponentLog log;
};

} // namespace

TEST_F(ComponentTest, AThrowingCallbackIsLoggedAndTheComponentStaysUsable)
{
    CapturedLog captured;
    captured.log.attach(&window_);
    int calls = 0;
    // Counts before it throws, so calls shows that the callback ran even though it never returns
    // normally.
    auto boom = [&calls] {
        ++calls;
        throw std::runtime_error("boom");
    };
    struct Row {
        const char* name;
        const char* logged; // the callback's name in the log line
        std::function<QWidget*()> make;
        // Runs twice per row, so the gesture has to be repeatable and must trigger the callback
        // once each time.
        std::function<void(QWidget*)> act;
    };
    // Presses 4 px in from the left edge at half height, a point that stays inside however far the
    // row loop widens the component.
    auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2)); };
    // Each make is a factory, so a component comes into being only when its row's turn comes, and
    // one is alive at a time.
    const Row rows[] = {
        {"button", "ZavixButton.onPressed", [&] { return new ZavixButton(u"Save"_s, boom); }, click},
        {"icon button", "ZavixIconButton.onPressed",
         [&] { return new ZavixIconButton(ZavixIcons::copy, boom, u"Copy"_s); }, click},
        {"toggle", "ZavixToggle.onChanged", [&] { return new ZavixToggle(false, [&](bool) { boom(); }); }, click},
        {"check box", "ZavixCheckbox.onChanged",
         [&] { return new ZavixCheckbox(false, [&](bool) { boom(); }, u"Symbols"_s); }, click},
        {"text link", "ZavixTextLink.onTap", [&] { return new ZavixTextLink(u"Learn more"_s, boom); },
         click},
        {"slider", "ZavixSlider.onChanged",
         [&] { return new ZavixSlider(30, 0, 100, 0, [&](double) { boom(); }); },
         [](QWidget* w) {
             // Pressing away from the value reports; each press reports anew as the value never changes.
             QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 14, w->height() / 2));
         }},
        {"input", "ZavixInput.onChanged",
         [&] {
             ZavixInputOptions o;
             // Each act types one more letter, so the text changes on both presses and the
             // callback is due twice.
             o.onChanged = [&](const QString&) { boom(); };
             return new ZavixInput(o);
         },
         [](QWidget* w) { QTest::keyClick(static_cast<ZavixInput*>(w)->lineEdit(), Qt::Key_A); }},
        {"input submit", "ZavixInput.onSubmitted",
         [&] {
             ZavixInputOptions o;
             // Without a controller or a callback an input is read-only. This one does nothing, so
             // the only lines logged come from onSubmitted.
             o.onChanged = [](const QString&) {};
             o.onSubmitted = [&](const QString&) { boom(); };
             return new ZavixInput(o);
         },
         [](QWidget* w) { QTest::keyClick(static_cast<ZavixInput*>(w)->lineEdit(), Qt::Key_Return); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The counter and the log are shared by all rows, so both start empty here.
        calls = 0;
        captured.lines.clear();
        QWidget* w = place(r.make());
        // Takes the larger of hint and minimum on each axis, so the width is at least 200. At
        // exactly 200 the slider's press lands at x = 186.
        w->resize(w->sizeHint().expandedTo(QSize(200, 10)));
        r.act(w);
        r.act(w); // still answers after a throw
        EXPECT_EQ(calls, 2);
        // An assertion, because lines[0] is indexed below; two throws must give two lines.
        ASSERT_EQ(captured.lines.size(), 2);
        EXPECT_TRUE(captured.lines[0].startsWith(u"[T] "_s));
        EXPECT_TRUE(captured.lines[0].contains(QLatin1String(r.logged))) << captured.lines[0].toStdString();
        EXPECT_TRUE(captured.lines[0].contains(u"boom"_s));
        // Components that are not a ZavixInteractive give null here and skip the check. For the
        // others, the throw must not leave the pressed state behind.
        if (auto* interactive = qobject_cast<ZavixInteractive*>(w)) {
            EXPECT_FALSE(interactive->isPressed());
        }
        delete w;
    }
}

TEST_F(ComponentTest, AThrowOfAnyTypeLeavesALine)
{
    CapturedLog captured;
    captured.log.attach(&window_);
    // An int carries no message as a std::exception would, so the line can name the callback but
    // has only a general text for the cause.
    auto* b = place(new ZavixButton(u"Go"_s, [] { throw 42; }));
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    ASSERT_EQ(captured.lines.size(), 1);
    EXPECT_TRUE(captured.lines[0].contains(u"ZavixButton.onPressed"_s));
    EXPECT_TRUE(captured.lines[0].contains(u"unknown error"_s));
}
