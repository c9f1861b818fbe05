/*
 * Checks how a report's sections are laid out on A4 pages. The helpers build a report of chosen
 * length and measure text with a made-up font, so positions can be worked out without real font
 * metrics. The layout is then checked for its margins, alignment, rules, page breaks, page numbers
 * and wrapping. Apart from the page numbers, the text on the pages must be the report's own,
 * complete and in order.
 */
#include <gtest/gtest.h>

#include "core/report/page_layout.h"
#include "core/report/sections.h"

using namespace report;

namespace {

// Every code point is one em of its print size wide.
double em_width(FontRole role, const QString& text) {
  // toUcs4() counts code points, so a surrogate pair is one em wide and not two.
  return print_font(role).point_size * static_cast<double>(text.toUcs4().size());
}

// Three chapters of the given number of entries each, so 3 lines stay on one page and 40 lines,
// 120 entries in all, need several. The centred line can be replaced to test wrapping.
Sections report_with_lines(int lines, const QString& center = QStringLiteral("报告日期：2025-06-15")) {
  Sections s = {Section::h1(QStringLiteral("zuruvazova")), Section::title(QStringLiteral("毛发检测报告单（皮肤镜）")),
                Section::center(center), Section::blank()};
  for (const char* h2 : {"一、患者基本信息", "二、毛发检测量化指标", "三、皮肤镜征象（共识 2）"}) {
    s.push_back(Section::h2(QString::fromUtf8(h2)));
    for (int i = 0; i < lines; ++i) s.push_back(Section::kv(QStringLiteral("项目%1").arg(i), QStringLiteral("值")));
    s.push_back(Section::blank());
  }
  s.push_back(Section::sign(QStringLiteral("报告医师：张医生        （医师签字 / 盖章）")));
  return s;
}

QStringList all_texts(const std::vector<ReportPage>& pages) {
  QStringList out;
  for (const ReportPage& p : pages)
    for (const PageText& t : p.texts) out << t.text;
  return out;
}

}  // namespace

TEST(PageLayout, OnePageHasNoNumberAndRulesUnderTheHeadings) {
  const std::vector<ReportPage> pages = layout_report_pages(report_with_lines(3), em_width);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_FALSE(all_texts(pages).join(QString()).contains(QStringLiteral("页")));
  // One rule under the centred line, one under each chapter heading.
  ASSERT_EQ(pages[0].rules.size(), 4u);
  for (const PageRule& r : pages[0].rules) {
    EXPECT_DOUBLE_EQ(r.x1, A4_PORTRAIT.left);
    EXPECT_DOUBLE_EQ(r.x2, A4_PORTRAIT.width - A4_PORTRAIT.right);
  }
  // The signature is the last text here only because a single page has no number after it.
  const PageText& sign = pages[0].texts.back();
  EXPECT_DOUBLE_EQ(sign.x + em_width(FontRole::body, sign.text), A4_PORTRAIT.width - A4_PORTRAIT.right);
  const PageText& h1 = pages[0].texts.front();
  EXPECT_DOUBLE_EQ(h1.x, (A4_PORTRAIT.width - em_width(FontRole::h1, h1.text)) / 2);
  // The first line starts on the top margin itself, with no gap above it.
  EXPECT_DOUBLE_EQ(h1.y, A4_PORTRAIT.top);
}

TEST(PageLayout, LongReportsBreakIntoNumberedPagesWithinTheMargins) {
  const Sections secs = report_with_lines(40);
  const std::vector<ReportPage> pages = layout_report_pages(secs, em_width);
  ASSERT_GT(pages.size(), 2u);
  const int m = static_cast<int>(pages.size());
  const double limit = A4_PORTRAIT.height - A4_PORTRAIT.bottom;
  for (int n = 1; n <= m; ++n) {
    const ReportPage& page = pages[static_cast<size_t>(n - 1)];
    // A page holds at least one report line and its number. The heading check below reads the
    // second text from the end and relies on this.
    ASSERT_GE(page.texts.size(), 2u);
    const PageText& number = page.texts.back();
    EXPECT_EQ(number.text, QStringLiteral("第 %1 页 / 共 %2 页").arg(n).arg(m));
    // The number stands in the bottom margin, below the limit for report lines, yet must still end
    // above the paper's edge.
    EXPECT_GT(number.y, limit);
    EXPECT_LT(number.y + 9 * LINE_HEIGHT, A4_PORTRAIT.height);
    EXPECT_DOUBLE_EQ(number.x, (A4_PORTRAIT.width - em_width(FontRole::center, number.text)) / 2);
    // Continued pages also start right at the top margin, so a gap or blank before the first line
    // is not carried over.
    EXPECT_DOUBLE_EQ(page.texts.front().y, A4_PORTRAIT.top) << n;
    // Stops before the last text, the page number, which lies outside the limits checked here.
    for (size_t i = 0; i + 1 < page.texts.size(); ++i) {
      const PageText& t = page.texts[i];
      // The small tolerance absorbs rounding from adding up many line heights.
      EXPECT_LE(t.y + print_font(t.font).point_size * LINE_HEIGHT, limit + 1e-9) << n << " " << t.text.toStdString();
      EXPECT_GE(t.x, A4_PORTRAIT.left - 1e-9);
      EXPECT_LE(t.x + em_width(t.font, t.text), A4_PORTRAIT.width - A4_PORTRAIT.right + 1e-9);
    }
    // A chapter heading is never the last line of a page.
    EXPECT_NE(page.texts[page.texts.size() - 2].font, FontRole::h2) << n;
  }
  // Nothing lost or repeated: the lines are the report's, in order.
  QStringList expected;
  // The huge width turns wrapping off, so each section gives one line. The comparison holds
  // because the lines of this report also fit the paper unwrapped. Blank sections give empty
  // texts, which are skipped here as the pages do not hold them.
  for (const DrawingLine& l : drawing_lines(secs, em_width, 1e9))
    if (!l.text.isEmpty()) expected << l.text;
  QStringList texts = all_texts(pages);
  // Page numbers are told apart by their opening characters, so no line of the sample report may
  // begin the same way.
  texts.removeIf([](const QString& t) { return t.startsWith(QStringLiteral("第 ")); });
  EXPECT_EQ(texts, expected);
}

TEST(PageLayout, LinesWiderThanThePaperAreWrappedWhateverTheirKind) {
  const QString wide(80, QChar(0x6BDB));  // 80 em of 9 pt: wider than the 482 pt text width
  const std::vector<ReportPage> pages = layout_report_pages(report_with_lines(1, wide), em_width);
  ASSERT_EQ(pages.size(), 1u);
  QString centre;
  int pieces = 0;
  for (const PageText& t : pages[0].texts)
    if (t.font == FontRole::center) {
      ++pieces;
      centre += t.text;
      EXPECT_LE(em_width(t.font, t.text), A4_PORTRAIT.text_width());
      // Each piece is centred by its own width, so the shorter last piece starts further right.
      EXPECT_DOUBLE_EQ(t.x, (A4_PORTRAIT.width - em_width(t.font, t.text)) / 2);
    }
  // 482 / 9 leaves room for 53 characters, so 80 split into 53 and 27.
  EXPECT_EQ(pieces, 2);
  // Joining the pieces gives back the original text, so wrapping neither drops nor adds a
  // character.
  EXPECT_EQ(centre, wide);
  // Wrapped kv pieces keep their four blanks inside the text width too.
  const Sections long_kv = {Section::kv(QStringLiteral("备注"), QString(200, QChar(0x6BDB)))};
  const auto long_kv_pages = layout_report_pages(long_kv, em_width);  // kept: a loop over [0] alone would dangle
  for (const PageText& t : long_kv_pages[0].texts)
    EXPECT_LE(t.x + em_width(t.font, t.text), A4_PORTRAIT.width - A4_PORTRAIT.right + 1e-9);
}
