// The cheap wrapped label breaks its text as a wrapped label must: every
// line fits, lines are filled greedily at allowed breaks, nothing is lost.
#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QRegularExpression>
#include <algorithm>

#include "gui/kit/theme.h"
#include "gui/kit/wrap_label.h"

namespace {

const QString MIXED = QStringLiteral(
    "毛干粗细不一、直径变细的毛干比例＞20%；早期毛囊周征（褐晕），进展期可见黄点征。  典型：Androgenetic alopecia "
    "(AGA) "
    "and female pattern hair loss；女性以毛囊单位毛干数目减少为主。");

TEST(WrapLabel, EveryLineFitsIsFilledGreedilyAndNothingIsLost) {
  ui::WrapLabel label(MIXED);
  label.setFont(ui::font(9));
  const QFontMetrics fm(label.font());
  for (int width = 61; width <= 700; width += 7) {
    const QStringList lines = label.lines_for(width);
    EXPECT_EQ(lines.join(QString()), MIXED) << width;
    for (int i = 0; i < lines.size(); ++i) {
      const QString shown = QString(lines[i]).remove(QRegularExpression(QStringLiteral("\\s+$")));
      if (shown.size() > 1) {
        EXPECT_LE(fm.horizontalAdvance(shown), width + 1) << width << " line " << i;
      }
    }
    // About as many lines as Qt's own word wrapping gives for the same width
    // (it lets some punctuation hang past the edge, which this label never
    // does, so the two may differ by a line).
    const QRect qt_wrapped = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, MIXED);
    EXPECT_LE(std::abs(lines.size() - qt_wrapped.height() / fm.lineSpacing()), 1) << width;
    // Latin words are never cut where they fit on a line of their own.
    if (width >= fm.horizontalAdvance(QStringLiteral("Androgenetic")) + 2) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QStringLiteral("Androgenetic"));
      })) << width;
    }
  }
}

TEST(WrapLabel, LineFeedsEndLinesAndTheHeightFollowsTheLineCount) {
  ui::WrapLabel label(QStringLiteral("第一行\n\n第三行很长很长很长很长很长很长很长很长很长很长"));
  label.setFont(ui::font(9));
  label.setContentsMargins(0, 2, 0, 3);
  const int wide = label.lines_for(2000).size();
  EXPECT_EQ(label.lines_for(2000), (QStringList{"第一行", "", "第三行很长很长很长很长很长很长很长很长很长很长"}));
  EXPECT_EQ(wide, 3);
  const int narrow = static_cast<int>(label.lines_for(60).size());
  EXPECT_GT(narrow, 4);
  const int spacing = QFontMetrics(label.font()).lineSpacing();
  EXPECT_EQ(label.heightForWidth(60), narrow * spacing + 5);
  EXPECT_EQ(label.heightForWidth(2000), 3 * spacing + 5);
  // A width narrower than one character still shows every character, one a line.
  EXPECT_EQ(label.lines_for(1).size(), 3 + 1 + 23);
  EXPECT_EQ(ui::WrapLabel(QString()).lines_for(100), QStringList{QString()});
  // A new text is laid out anew.
  label.setText(QStringLiteral("甲乙"));
  EXPECT_EQ(label.lines_for(2000), QStringList{"甲乙"});
  EXPECT_EQ(label.heightForWidth(2000), spacing + 5);
  // A row wider than the label's maximum is asked about: the label is only
  // as wide as its maximum, so its lines are those of that width.
  label.setText(QStringLiteral("第三行很长很长很长很长很长很长很长很长很长很长"));
  label.setMaximumWidth(60);
  EXPECT_EQ(label.heightForWidth(2000), label.heightForWidth(60));
  EXPECT_GT(label.heightForWidth(2000), 4 * spacing);
}

}  // namespace
