// Labels that measure their wrapped text, driven with real events.
#include "design_system/components/zavix_label.h"
#include "design_system/tests/component_fixture.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

TEST_F(ComponentTest, ACappedLabelInALayoutIsAsTallAsItsTextWrappedAtItsOwnWidth)
{
    // A layout asks for the height at the width of its cell; a label capped
    // narrower (here centred in the cell) wraps at its own width.
    auto* holder = new QWidget(&window_);
    auto* rows = new QVBoxLayout(holder);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* label = new ZavixLabel(u"One tap per account. You remember one master password; the vault "
                                 u"remembers the rest."_s,
                                 ZavixTextStyles::body());
    label->setMaximumWidth(160);
    rows->addWidget(label, 0, Qt::AlignHCenter);
    const int wrapped = label->heightForWidth(160);
    EXPECT_GT(wrapped, 2 * ZavixTextStyles::body().lineHeight()); // several lines at 160
    EXPECT_EQ(label->heightForWidth(600), wrapped);

    holder->setGeometry(0, 0, 600, holder->heightForWidth(600));
    holder->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(label->width(), 160);
    EXPECT_GE(label->height(), wrapped);
}

TEST_F(ComponentTest, AMeasuredLabelMeasuresAgainWhenItsTextLimitOrCapChanges)
{
    // Measures are kept between layout passes; each change that moves them
    // must be seen at once, at widths already asked for.
    auto* label = place(new ZavixLabel(u"Short"_s, ZavixTextStyles::body()));
    const int oneLine = label->heightForWidth(160);
    const int shortWidth = label->sizeHint().width();
    EXPECT_EQ(label->heightForWidth(600), oneLine);

    label->setText(u"One tap per account. You remember one master password; the vault "
                   u"remembers the rest."_s);
    const int wrapped = label->heightForWidth(160);
    EXPECT_GT(wrapped, 2 * oneLine);
    EXPECT_GT(label->sizeHint().width(), shortWidth);
    EXPECT_LT(label->heightForWidth(600), wrapped);

    label->setMaxLines(1);
    EXPECT_EQ(label->heightForWidth(160), oneLine);
    label->setMaxLines(0);
    EXPECT_EQ(label->heightForWidth(160), wrapped);

    // A cap set after measuring wraps a wide cell's text at the cap.
    label->setMaximumWidth(160);
    EXPECT_EQ(label->heightForWidth(600), wrapped);

    label->setText(u"Short"_s);
    EXPECT_EQ(label->heightForWidth(160), oneLine);
    EXPECT_EQ(label->sizeHint().width(), shortWidth);
}
