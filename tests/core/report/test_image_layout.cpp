#include <gtest/gtest.h>

#include "core/report/image_layout.h"
#include "core/report/sections.h"

using namespace report;

namespace {

// A stand-in for a font: every code point is `per_char` pixels wide, scaled
// by the font's pixel size, so the arithmetic is easy to follow.
double fake_width(FontRole role, const QString& text) {
  return font_spec(role).pixel_size * static_cast<double>(text.toUcs4().size());
}

TextWidth fixed_width(double per_char) {
  return [per_char](const QString& t) { return per_char * static_cast<double>(t.toUcs4().size()); };
}

// The sections of a patient with five base-data entries, no detection and no
// plan, as the report builds them.
Sections no_data_sections() {
  Sections s = {
      Section::h1(QStringLiteral("zuruvazova")), Section::title(QStringLiteral("毛发检测报告单（皮肤镜）")),
      Section::center(QStringLiteral("报告日期：2025-06-15    报告编号：MR-000001-2025-06-15    报告医师：张医生")),
      Section::blank(), Section::h2(QStringLiteral("一、患者基本信息"))};
  for (const char* label : {"病案号", "姓名", "性别", "出生日期", "联系电话"})
    s.push_back(Section::kv(QString::fromUtf8(label), QStringLiteral("—")));
  for (const char* h2 : {"二、毛发检测量化指标", "三、皮肤镜征象（共识 2）",
                         "四、智能评估结论（毛发疾病皮肤镜诊断专家共识）", "五、医嘱与随访"}) {
    s.push_back(Section::blank());
    s.push_back(Section::h2(QString::fromUtf8(h2)));
    s.push_back(Section::line(QStringLiteral("占位")));
  }
  s.push_back(Section::blank());
  s.push_back(Section::sign(QStringLiteral("报告医师：张医生        （医师签字 / 盖章）")));
  return s;
}

}  // namespace

TEST(Wrap, BreaksByCharactersAtTheWidth) {
  struct Case {
    const char* text;
    double max_w;
    QStringList pieces;
  };
  const Case cases[] = {
      {"", 10, {QString()}},           // an empty text is one empty piece
      {"abcdef", 30, {"abc", "def"}},  // exactly 30 wide still fits
      {"abcdefg", 30, {"abc", "def", "g"}},
      {"ab cd", 20, {"ab", " c", "d"}},  // no regard to words or blanks
      {"12.345", 30, {"12.", "345"}},    // inside a number
      {"abc", 5, {"a", "b", "c"}},       // a character wider than the limit stands alone
      {"毛囊密度", 1000, {"毛囊密度"}},
      {"ab\ncd", 1000, {"ab", "cd"}},            // a stored line break starts a new piece
      {"ab\r\n\ncd\n", 1000, {"ab", "", "cd"}},  // blank lines stay, a final break adds nothing
      {"abcd\nef", 30, {"abc", "d", "ef"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap(QString::fromUtf8(c.text), fixed_width(10), c.max_w), c.pieces) << c.text;
}

TEST(Wrap, KeepsSurrogatePairsTogether) {
  const QString emoji = QString::fromUcs4(U"\U0001F600\U0001F601\U0001F602");
  const QStringList pieces = wrap(emoji, fixed_width(10), 20);
  ASSERT_EQ(pieces.size(), 2);
  EXPECT_EQ(pieces[0], QString::fromUcs4(U"\U0001F600\U0001F601"));
  EXPECT_EQ(pieces[1], QString::fromUcs4(U"\U0001F602"));
}

TEST(Wrap, MeasuresTheWholePieceNotTheSumOfCharacters) {
  // A font that kerns: the pair "AV" is narrower than A plus V.
  const TextWidth kerning = [](const QString& t) {
    double w = 10.0 * static_cast<double>(t.size());
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
      if (t[i] == QLatin1Char('A') && t[i + 1] == QLatin1Char('V')) w -= 5;
    return w;
  };
  EXPECT_EQ(wrap(QStringLiteral("AVAV"), kerning, 30), (QStringList{"AVAV"}));
}

TEST(DrawingLines, EveryKindHasItsFontAlignmentColourAndGap) {
  const Sections secs = {Section::blank(),  Section::h1("H"),      Section::title("T"), Section::center("C"),
                         Section::h2("二"), Section::kv("L", "V"), Section::line("X"),  Section::sign("S")};
  const std::vector<DrawingLine> lines = drawing_lines(secs, fake_width);
  const std::vector<DrawingLine> want = {
      {FontRole::body, "", Align::left, {0, 0, 0}, 6},
      {FontRole::h1, "H", Align::center, {20, 40, 90}, 12},
      {FontRole::title, "T", Align::center, {20, 40, 90}, 4},
      {FontRole::center, "C", Align::center, {90, 90, 90}, 10},
      {FontRole::h2, QStringLiteral("— 二"), Align::left, {30, 90, 140}, 14},
      {FontRole::body, QStringLiteral("L：V"), Align::left, {30, 30, 30}, 3},
      {FontRole::body, "    X", Align::left, {40, 40, 40}, 3},
      {FontRole::body, "S", Align::right, {30, 30, 30}, 18},
  };
  EXPECT_EQ(lines, want);
}

TEST(DrawingLines, LongLineIsWrappedAndEveryPieceIndented) {
  // 12 px per character in the body font: 62 characters fit into 752 pixels.
  const QString text = QString(150, QChar(0x6BDB));
  const std::vector<DrawingLine> lines = drawing_lines({Section::line(text)}, fake_width);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, QStringLiteral("    ") + QString(62, QChar(0x6BDB)));
  EXPECT_EQ(lines[1].text, QStringLiteral("    ") + QString(62, QChar(0x6BDB)));
  EXPECT_EQ(lines[2].text, QStringLiteral("    ") + QString(26, QChar(0x6BDB)));
  for (const DrawingLine& l : lines) EXPECT_EQ(l.gap, 3);
}

TEST(DrawingLines, LongKvWrapsWithoutPrefixOnItsFirstPiece) {
  const QString value = QString(100, QLatin1Char('x'));
  const std::vector<DrawingLine> lines = drawing_lines({Section::kv(QStringLiteral("备注"), value)}, fake_width);
  // "备注：" + 100 characters = 103 characters: 62 + 41.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, QStringLiteral("备注：") + QString(59, QLatin1Char('x')));
  EXPECT_EQ(lines[1].text, QStringLiteral("    ") + QString(41, QLatin1Char('x')));
}

TEST(DrawingLines, HeadingsAndSignatureAreNeverWrapped) {
  const QString wide = QString(200, QChar(0x6BDB));
  for (const Section& s :
       {Section::h1(wide), Section::title(wide), Section::center(wide), Section::h2(wide), Section::sign(wide)})
    EXPECT_EQ(drawing_lines({s}, fake_width).size(), 1u) << kind_name(s.kind).toStdString();
}

TEST(ImageLayout, NoDataReportIs689PixelsHigh) {
  const ImageLayout img = layout_report_image(no_data_sections(), fake_width);
  EXPECT_EQ(img.width, 840);
  EXPECT_EQ(img.height, 689);
  EXPECT_EQ(img.border.left, 10);
  EXPECT_EQ(img.border.top, 10);
  EXPECT_EQ(img.border.right, 829);
  EXPECT_EQ(img.border.bottom, 678);
  EXPECT_EQ(img.border.color, (Rgb{200, 200, 200}));
  EXPECT_EQ(img.background, (Rgb{255, 255, 255}));
  // 60 pixels stay free below the last line.
  const PlacedText& last = img.texts.back();
  EXPECT_EQ(img.height - (last.y + last.pixel_size + 4), 60);
}

TEST(ImageLayout, LinesStackFromTheMarginWithTheirAlignment) {
  const Sections secs = {Section::h1(QStringLiteral("abcd")), Section::kv("a", "b"), Section::sign("xyz")};
  const ImageLayout img = layout_report_image(secs, fake_width);
  ASSERT_EQ(img.texts.size(), 3u);
  // h1: gap 12 after y = 44; 4 characters of 22 px centred.
  EXPECT_EQ(img.texts[0].y, 56);
  EXPECT_DOUBLE_EQ(img.texts[0].x, (840 - 88) / 2.0);
  EXPECT_EQ(img.texts[0].pixel_size, 22);
  EXPECT_TRUE(img.texts[0].bold);
  // kv: 56 + 22 + 4 + gap 3, at the left margin.
  EXPECT_EQ(img.texts[1].y, 85);
  EXPECT_DOUBLE_EQ(img.texts[1].x, 44);
  EXPECT_FALSE(img.texts[1].bold);
  // The signature ends 44 pixels from the right edge.
  EXPECT_EQ(img.texts[2].y, 85 + 12 + 4 + 18);
  EXPECT_DOUBLE_EQ(img.texts[2].x + fake_width(FontRole::body, "xyz"), 840 - 44);
  EXPECT_EQ(img.height, 104 + (22 + 12 + 4) + (12 + 3 + 4) + (12 + 18 + 4));
}

TEST(FitSizes, ReportImageFrameAndViewer) {
  struct Case {
    QSize image, frame, shown;
  };
  // The detection panel's image frame: bounds of frame − 12, at least 40.
  const Case frames[] = {
      {{900, 600}, {400, 300}, {388, 258}}, {{200, 100}, {212, 112}, {200, 100}},
      {{200, 100}, {900, 900}, {200, 100}},                                    // never enlarged
      {{400, 100}, {2, 300}, {40, 10}},                                        // a narrow frame still allows 40 pixels
      {{400, 100}, {52, 300}, {40, 10}},    {{1, 576}, {400, 300}, {1, 288}},  // a side never drops below 1
      {{400, 400}, {53, 300}, {41, 41}},    {{200, 100}, {211, 112}, {199, 99}},
      {{10000, 1}, {400, 300}, {388, 1}},
  };
  for (const Case& c : frames) EXPECT_EQ(fit_in_frame(c.image, c.frame), c.shown) << c.frame.width();
  EXPECT_TRUE(fit_in_frame({900, 600}, {1, 300}).isEmpty());  // not laid out yet
  EXPECT_TRUE(fit_in_frame({900, 600}, {400, 0}).isEmpty());
  EXPECT_TRUE(fit_in_frame({0, 600}, {400, 300}).isEmpty());

  EXPECT_EQ(viewer_image_size({900, 450}), QSize(780, 390));
  EXPECT_EQ(viewer_image_size({400, 300}), QSize(400, 300));
  EXPECT_EQ(viewer_image_size({840, 1400}), QSize(420, 700));
}
