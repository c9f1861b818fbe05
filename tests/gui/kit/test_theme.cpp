/*
 * Checks the shared widget helpers by building each on a throwaway page, showing it and reading
 * back geometry, named child widgets or pixels. Window placement is tested first as plain
 * arithmetic on rectangles, then on a real window. Sizes and positions are settled only once the
 * page has been shown and its events processed, so the layout tests call shot() before they
 * measure, often just for that effect. The application's font and Chinese translation must be
 * installed before the tests start, as nothing here sets them up.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QVBoxLayout>
#include <optional>
#include <stdexcept>

#include "gui/kit/pack_layout.h"
#include "gui/kit/theme.h"
#include "support/find_child.h"

namespace {

QColor hex(const char* c) { return QColor(QString::fromLatin1(c)); }

// The widget as it would appear on screen.
QImage shot(QWidget* w) {
  // Showing the widget and running the event loop makes pending layouts and style changes take
  // effect; grabbing then paints the settled state. RGB32 drops alpha, so pixels compare directly
  // with opaque colours.
  w->show();
  QApplication::processEvents();
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Each channel may differ by up to `tolerance`; 0 asks for an exact match. One matching pixel is
// enough, so this shows that a colour occurs, not where.
bool has_color_near(const QImage& img, const QColor& c, int tolerance) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance &&
          std::abs(p.blue() - c.blue()) <= tolerance)
        return true;
    }
  return false;
}

TEST(CenterPosition, FloorDivisionOfTheSpareRoom) {
  struct Case {
    QSize screen, window;
    QPoint expected;
  };
  // Half the spare room on each side: (1920 − 360) / 2 = 780 and (1080 − 440) / 2 = 320. A window
  // larger than the screen gets a negative position, so that it sticks out equally on both sides.
  const Case cases[] = {
      {{1920, 1080}, {360, 440}, {780, 320}},
      {{1024, 768}, {1100, 500}, {-38, 134}},
      // −77 / 2 is −38.5: floor gives −39 where truncation would give −38.
      {{1024, 768}, {1101, 501}, {-39, 133}},
      {{800, 600}, {800, 600}, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::center_position(c.screen, c.window), c.expected) << c.window.width() << "x" << c.window.height();
}

TEST(CenterWindow, SizesAndCentresOnTheScreen) {
  QWidget w;
  ui::center_window(&w, 360, 240);
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(w.size(), QSize(360, 240));
  // center_position sees sizes only, so the screen's own corner is added for a screen that does
  // not start at (0, 0).
  EXPECT_EQ(w.pos(), g.topLeft() + ui::center_position(g.size(), QSize(360, 240)));
}

TEST(FittedWindow, TheWholeFrameFitsTheWorkAreaCentredOnItsOwner) {
  const QRect work(0, 0, 1366, 728);  // a 1366 × 768 screen less a 40-pixel panel
  const QMargins frame(4, 32, 4, 4);
  // Sizes are for the client area, but it is the frame around it that is centred and kept on the
  // screen. In the first case the height shrinks to 728 − 32 − 4 = 692 and the frame, 788 wide,
  // starts at (1366 − 788) / 2 = 289, which puts the client at 293. In the fifth, centring on the
  // owner would pass the right edge, so the frame is pushed back to 1366 − 408 = 958 and the
  // client to 962.
  const struct {
    QSize wanted;
    QRect available;
    QMargins frame;
    std::optional<QRect> owner;
    QRect expected;  // the client area
  } cases[] = {
      // Shorter than asked: the title bar and the bottom border on the screen too.
      {{780, 740}, work, frame, std::nullopt, QRect(293, 32, 780, 692)},
      // An openbox frame on a whole 1366 × 768 screen leaves room for all of it.
      {{780, 740}, QRect(0, 0, 1366, 768), QMargins(1, 21, 1, 1), std::nullopt, QRect(293, 24, 780, 740)},
      // A work area below a top panel: the frame starts at its top.
      {{780, 740}, QRect(0, 40, 1366, 728), QMargins(), std::nullopt, QRect(293, 40, 780, 728)},
      {{400, 300}, work, frame, QRect(100, 100, 600, 400), QRect(200, 164, 400, 300)},   // centred on its owner
      {{400, 300}, work, frame, QRect(1200, 600, 300, 200), QRect(962, 424, 400, 300)},  // never off the screen
      {{2000, 2000}, work, frame, QRect(0, 0, 1366, 728), QRect(4, 32, 1358, 692)},
  };
  for (const auto& c : cases) {
    const QRect r = ui::fitted_window(c.wanted, c.available, c.owner, c.frame);
    EXPECT_EQ(r, c.expected) << c.wanted.width() << "x" << c.wanted.height();
    // Adding the margins back gives the outer frame, which must lie wholly inside the work area in
    // each case.
    EXPECT_TRUE(c.available.contains(r.marginsAdded(c.frame)));
  }
}

TEST(FitWindow, PlacesTheClientAreaWithTheGuessedFrameOnTheScreen) {
  QWidget w;
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  // The width asked for is far too large and gets cut to the room inside the frame, while the
  // height of 200 fits and is kept. The window has not been shown, so the frame is the assumed
  // FRAME_GUESS rather than a measured one.
  ui::fit_window(&w, QSize(5000, 200), nullptr);
  EXPECT_EQ(w.size(), QSize(avail.width() - ui::FRAME_GUESS.left() - ui::FRAME_GUESS.right(), 200));
  EXPECT_EQ(w.geometry().marginsAdded(ui::FRAME_GUESS).left(), avail.left());
  EXPECT_TRUE(avail.contains(w.geometry().marginsAdded(ui::FRAME_GUESS)));
  // The largest client area that still fits: the work area less the assumed frame.
  EXPECT_EQ(ui::window_room(&w, nullptr), avail.marginsRemoved(ui::FRAME_GUESS).size());
}

TEST(Fonts, ChineseAndEmojiHaveGlyphs) {
  // A QRawFont stands for one physical font, so this asks whether the chosen font itself has the
  // character, not whether some fallback could supply it.
  const QRawFont raw = QRawFont::fromFont(ui::font(9));
  EXPECT_TRUE(raw.supportsCharacter(U'暂')) << raw.familyName().toStdString();
  // A font asked for by its family name alone, as a style sheet or another
  // developer's QFont would, resolves to one that draws Chinese too.
  const QRawFont plain = QRawFont::fromFont(QFont(QString::fromLatin1(ui::FONT)));
  EXPECT_TRUE(plain.supportsCharacter(U'档')) << plain.familyName().toStdString();
  // The code point lies above 0xFFFF and does not fit in one QChar, hence the UCS-4 call.
  EXPECT_TRUE(QFontMetrics(ui::font(9)).inFontUcs4(0x1F600));  // 😀

  EXPECT_EQ(ui::FONT_B().pointSize(), 10);
  EXPECT_TRUE(ui::FONT_B().bold());
  EXPECT_EQ(ui::FONT_T().pointSize(), 11);
  EXPECT_TRUE(ui::FONT_T().bold());
  // Widgets that set no font of their own inherit this one, so it has to match ui::font(9) in
  // size.
  EXPECT_EQ(QApplication::font().pointSize(), 9);
}

TEST(Translations, StandardButtonsReadChinese) {
  // The box is never shown; its buttons have their texts as soon as it is built. The checks use
  // contains() because Qt may add a shortcut mark to a button's text.
  QMessageBox mb(QMessageBox::Question, "t", "m",
                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_TRUE(mb.button(QMessageBox::Yes)->text().contains(QStringLiteral("是")));
  EXPECT_TRUE(mb.button(QMessageBox::No)->text().contains(QStringLiteral("否")));
  EXPECT_TRUE(mb.button(QMessageBox::Ok)->text().contains(QStringLiteral("确定")));
  EXPECT_TRUE(mb.button(QMessageBox::Cancel)->text().contains(QStringLiteral("取消")));
}

TEST(Buttons, EachStyleShowsItsColoursEnabledAndDisabled) {
  using Maker = QPushButton* (*)(QWidget*, const QString&, std::function<void()>);
  struct Case {
    Maker make;
    const char *enabled_bg, *disabled_bg, *disabled_fg;
  };
  // The ghost style keeps its background when disabled, so there the text colour is the sole sign
  // of the state.
  const Case cases[] = {
      {ui::btn_primary, ui::PRIMARY, "#A9CCE3", "#F2F9FD"},
      {ui::btn_accent, ui::ACCENT, "#F0C8A0", "#FFFFFF"},
      {ui::btn_danger, ui::DANGER, "#F1B0A8", "#FFFFFF"},
      {ui::btn_ghost, ui::SURF, ui::SURF, "#B4BCC2"},
  };
  for (const Case& c : cases) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    QPushButton* b = c.make(&page, QStringLiteral("保存档案"), [] {});
    // The makers only set the parent; without a layout the button would not be placed on the page.
    layout->addWidget(b);
    // The call on shot()'s result is evaluated before the argument of copy() (guaranteed since
    // C++17), so geometry() is read after the layout has run.
    QImage on = shot(&page).copy(b->geometry());
    // Three pixels below the top edge is inside the border but above the text, so the sample is
    // plain background.
    EXPECT_EQ(on.pixelColor(on.width() / 2, 3), hex(c.enabled_bg)) << c.enabled_bg;
    b->setEnabled(false);
    QImage off = shot(&page).copy(b->geometry());
    EXPECT_EQ(off.pixelColor(off.width() / 2, 3), hex(c.disabled_bg)) << c.disabled_bg;
    // Smoothed text blends into the background, and few pixels may have the exact text colour,
    // hence the tolerance of 4.
    EXPECT_TRUE(has_color_near(off, hex(c.disabled_fg), 4)) << c.disabled_fg;
  }
}

TEST(Buttons, OrdinaryButtonHasABorderLine) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  QPushButton* a = ui::btn_ghost(&page, QStringLiteral("确定"), [] {});
  QPushButton* b = ui::btn_ghost(&page, QStringLiteral("取消"), [] {});
  layout->addWidget(a);
  layout->addWidget(b);
  // The page must be on screen before the focus is moved; the second shot then paints `a` with the
  // ordinary line and `b` with the focus line.
  shot(&page);
  b->setFocus();
  const QImage img = shot(&page);
  // Sampled halfway down the left edge, on the border line and away from the corners.
  EXPECT_EQ(img.pixelColor(a->x(), a->y() + a->height() / 2), hex(ui::BORDER));
  EXPECT_EQ(img.pixelColor(b->x(), b->y() + b->height() / 2), hex(ui::PRIMARY));
}

TEST(Buttons, ClickEnterAndNameAndGuard) {
  QWidget page;
  int runs = 0;
  QPushButton* b = ui::btn_primary(&page, QStringLiteral("保存"), [&runs] { ++runs; });
  EXPECT_EQ(b->accessibleName(), QStringLiteral("保存"));
  EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(b->parentWidget(), &page);
  EXPECT_EQ(page.layout(), nullptr);  // buttons are not placed

  b->click();
  EXPECT_EQ(runs, 1);
  // The page is a plain widget, not a dialog, so no default-button handling helps here: the button
  // itself has to turn Return into a click.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(b, &enter);
  EXPECT_EQ(runs, 2);
  b->setEnabled(false);
  // The same key event is sent again; a disabled button must leave the count at 2.
  QApplication::sendEvent(b, &enter);
  EXPECT_EQ(runs, 2);

  // An error in the command ends only that click.
  int after = 0;
  // The counter goes up before the throw, so a final count of 2 shows that the second click still
  // ran the command. The exception has to be stopped before it reaches Qt, which does not support
  // exceptions passing through its signal delivery.
  QPushButton* failing = ui::btn_danger(&page, QStringLiteral("删除"), [&after] {
    ++after;
    throw std::runtime_error("boom");
  });
  EXPECT_NO_THROW(failing->click());
  EXPECT_NO_THROW(failing->click());
  EXPECT_EQ(after, 2);
}

TEST(Section, OnACardShowsNoPageGround) {
  QWidget page;
  page.resize(400, 300);
  QFrame* c = ui::card(&page, 10, 10, true);
  // The strip paints its own background, so on a card it must be given the card's colour. With the
  // default, which the second half checks, the page colour would show as a band.
  ui::section(c, QStringLiteral("检测记录"), ui::SURF);
  const QImage img = shot(&page).copy(c->geometry());
  EXPECT_FALSE(has_color_near(img, hex(ui::BG), 0));
  EXPECT_TRUE(has_color_near(img, hex(ui::PRIMARY), 0));  // the bar

  QWidget plain;
  plain.resize(400, 100);
  QWidget* strip = ui::section(&plain, QStringLiteral("检测记录"));
  const QImage s = shot(&plain).copy(strip->geometry());
  // Near the top right corner, clear of the bar and the title text.
  EXPECT_EQ(s.pixelColor(s.width() - 2, 1), hex(ui::BG));
  EXPECT_EQ(strip->y(), 10);
  EXPECT_EQ(strip->width(), 400);
  EXPECT_EQ(find_child<QLabel>(strip, "section_title")->text(), QStringLiteral("检测记录"));
}

TEST(Card, WithoutTitleContentStartsAtTheTopEdge) {
  QWidget page;
  page.resize(400, 300);
  QFrame* c = ui::card(&page);
  auto* content = new QLabel(QStringLiteral("内容"), c);
  // The card brings its own layout, and callers add their content to that.
  c->layout()->addWidget(content);
  shot(&page);
  // The header is left out altogether rather than kept empty, which is why the content can start
  // right at the border.
  EXPECT_EQ(c->findChild<QFrame*>("card_header"), nullptr);
  EXPECT_EQ(content->y(), 1);                         // inside the 1-pixel border
  EXPECT_EQ(c->geometry(), QRect(10, 10, 380, 280));  // fills inside its margins
  const QImage img = shot(&page).copy(c->geometry());
  EXPECT_EQ(img.pixelColor(0, 100), hex(ui::BORDER));
  EXPECT_EQ(img.pixelColor(100, 200), hex(ui::SURF));
}

TEST(Card, WithTitleHasAHeaderAboveTheContent) {
  QWidget page;
  page.resize(400, 300);
  QFrame* c = ui::card(&page, 10, 10, true, QStringLiteral("基本信息"), ui::ACCENT);
  auto* content = new QLabel(QStringLiteral("内容"), c);
  c->layout()->addWidget(content);
  const QImage img = shot(&page).copy(c->geometry());
  // Found by object name, so renaming a part inside the helper breaks these lookups.
  auto* header = c->findChild<QFrame*>("card_header");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->y(), 1);
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below it; the
  // 2 is the gap under the header. The same + 1 recurs in the checks further down.
  EXPECT_EQ(content->y(), header->geometry().bottom() + 1 + 2);
  EXPECT_EQ(find_child<QLabel>(c, "card_title")->text(), QStringLiteral("基本信息"));
  EXPECT_TRUE(has_color_near(img, hex(ui::ACCENT), 0));
  EXPECT_EQ(c->accessibleName(), QStringLiteral("基本信息"));
}

TEST(Card, WithoutFillKeepsItsNaturalSize) {
  QWidget page;
  page.resize(600, 400);
  QFrame* c = ui::card(&page, 10, 10, false);
  auto* content = new QLabel(QStringLiteral("内容"), c);
  c->layout()->addWidget(content);
  shot(&page);
  EXPECT_EQ(c->size(), c->sizeHint());
  EXPECT_EQ(c->y(), 10);
  // The page is 600 wide, so a width below 100 shows that the card was not stretched to fill it.
  EXPECT_LT(c->width(), 100);
}

TEST(PageHeader, TitleAloneStillDrawsTheSeparator) {
  QWidget page;
  page.resize(500, 300);
  QWidget* header = ui::page_header(&page, QStringLiteral("患者档案"));
  shot(&page);
  // Without a subtitle no label is created, so no blank line is left under the title.
  EXPECT_EQ(header->findChild<QLabel*>("page_subtitle"), nullptr);
  EXPECT_EQ(find_child<QLabel>(header, "page_title")->text(), QStringLiteral("患者档案"));
  EXPECT_EQ(header->geometry().topLeft(), QPoint(ui::PAD_X, ui::PAD_Y));
  EXPECT_EQ(header->width(), 500 - 2 * ui::PAD_X);
  // Searched from the page, because the separator stands beside the header, 6 pixels below it, and
  // is not part of it.
  auto* line = page.findChild<QFrame*>("page_separator");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->geometry(), QRect(ui::PAD_X, header->geometry().bottom() + 1 + 6, 500 - 2 * ui::PAD_X, 1));
}

TEST(PageHeader, SubtitleSitsUnderTheTitle) {
  QWidget page;
  page.resize(500, 300);
  QWidget* header = ui::page_header(&page, QStringLiteral("患者档案"), QStringLiteral("一人一档"));
  shot(&page);
  auto* title = find_child<QLabel>(header, "page_title");
  auto* sub = find_child<QLabel>(header, "page_subtitle");
  EXPECT_EQ(sub->y(), title->geometry().bottom() + 1 + 1);
  EXPECT_EQ(sub->x(), title->x());
}

TEST(EmptyHint, FillsBelowWithTheTextAtItsTop) {
  QWidget page;
  page.resize(400, 300);
  QWidget* hint = ui::empty_hint(&page);
  shot(&page);
  auto* text = find_child<QLabel>(hint, "empty_text");
  EXPECT_EQ(text->text(), QStringLiteral("暂无数据"));
  // The hint takes all the height left after 24 pixels above and below, 300 − 48 = 252, while its
  // text stays at the top.
  EXPECT_EQ(hint->geometry(), QRect(0, 24, 400, 300 - 48));
  EXPECT_EQ(text->y(), 0);
  EXPECT_EQ(text->alignment(), Qt::AlignHCenter | Qt::AlignTop);
}

TEST(StatTile, FixedSizeSideBySideAndCutOff) {
  QWidget row;
  // The height is just what a tile needs: 6 + 78 + 6 = 90.
  row.resize(800, 90);
  QFrame* a = ui::stat_tile(&row, QStringLiteral("累计随访"), QStringLiteral("12"));
  QFrame* b = ui::stat_tile(&row, QStringLiteral("超长"), QStringLiteral("1234567890123456789"), ui::ACCENT);
  shot(&row);
  EXPECT_EQ(a->size(), QSize(150, 78));
  EXPECT_EQ(b->size(), QSize(150, 78));
  EXPECT_EQ(a->pos(), QPoint(6, 6));
  // Each tile has 6 pixels on either side, so neighbours are 12 apart and the second starts at
  // 168.
  EXPECT_EQ(b->pos(), QPoint(6 + 150 + 12, 6));
  auto* value = find_child<QLabel>(b, "tile_value");
  // A long value is cut off at the tile's edge instead of widening the tile past its 150 pixels.
  EXPECT_LE(value->geometry().right(), b->width() - 1);
  EXPECT_EQ(value->pos(), QPoint(12 + 1, 10 + 1));  // inside the border

  ui::set_tile_value(a, QStringLiteral("13"));
  EXPECT_EQ(find_child<QLabel>(a, "tile_value")->text(), QStringLiteral("13"));
}

TEST(PackLayout, StacksFixedItemsFromTheTopAndLetsExpandingOnesGrow) {
  QWidget page;
  page.resize(300, 400);
  ui::section(&page, QStringLiteral("一"));
  QWidget* second = ui::section(&page, QStringLiteral("二"));
  shot(&page);
  // With nothing but fixed-height sections, the layout asks for far less than the 400 pixels
  // available. The second section ends 5 pixels, its lower margin, above that natural height, so
  // the spare room stays at the bottom.
  const int natural = page.layout()->sizeHint().height();
  EXPECT_LT(natural, 200);
  EXPECT_EQ(second->geometry().bottom() + 1 + 5, natural);  // nothing spread into the spare room

  // A filling card added later takes up that spare room, down to its own margin of 10 above the
  // page's lower edge.
  QFrame* grows = ui::card(&page);
  shot(&page);
  EXPECT_EQ(grows->geometry().bottom() + 1 + 10, 400);
}

TEST(Place, DeletedWidgetLeavesNoHolder) {
  QWidget row;
  ui::stat_tile(&row, QStringLiteral("甲"), QStringLiteral("1"));
  QFrame* t = ui::stat_tile(&row, QStringLiteral("乙"), QStringLiteral("2"));
  ASSERT_EQ(row.layout()->count(), 2);
  // Deleting a tile must also remove its entry from the row's layout; an entry left behind would
  // keep an empty gap between the tiles.
  delete t;
  EXPECT_EQ(row.layout()->count(), 1);
}

TEST(Labelled, NamesTheInputAfterItsLabel) {
  QWidget page;
  // The spaces around the text are for looks and must not end up in the input's accessible name.
  auto* label = new QLabel(QStringLiteral(" 姓名 "), &page);
  auto* edit = new QLineEdit(&page);
  // Returning the label lets the call stand where the label itself is wanted, for example when
  // adding it to a layout.
  EXPECT_EQ(ui::labelled(label, edit), label);
  EXPECT_EQ(label->buddy(), edit);
  EXPECT_EQ(edit->accessibleName(), QStringLiteral("姓名"));
}

}  // namespace
