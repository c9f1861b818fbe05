#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "gui/kit/dialogs.h"
#include "gui/kit/fit_tree_view.h"
#include "gui/kit/flow_layout.h"
#include "gui/kit/input_rules.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/scroll_page.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "support/scripted_dialogs.h"

namespace {

// Handling one layout request can post another, for instance when a page inside a page gets its
// size, so a single pass could leave inner widgets with old geometry. Three passes are made before
// anything is measured.
void settle(QWidget* w) {
  w->show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Delivers one wheel step to `target` as the window system would: marked
// spontaneous and handed to notify() (sendEvent would clear the mark), so
// that it travels up to the parents while nobody accepts it.
void wheel(QWidget* target, int delta) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  // The pixel delta stays empty, so the angle delta alone carries the step: 120 is one notch, and
  // a negative value turns the wheel towards the user and scrolls down.
  QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(target, &e);
}

// A block of the given size for the content of a page.
QWidget* block(QWidget* inner, int w, int h) {
  auto* b = new QWidget(inner);
  // A fixed size keeps the layout from stretching or squeezing the block, so the page's scroll
  // range follows from numbers the test chose.
  b->setFixedSize(w, h);
  ui::vbox(inner)->addWidget(b);
  return b;
}

// Resizes the window of a page or table that fills it so that the view
// (without the bars) is `w` wide.
void set_view_width(QAbstractScrollArea* area, int w, int h) {
  QWidget* window = area->window();
  settle(window);
  // The first settle() makes both widths real; their difference is what bars and frames take. With
  // a window of 320 and a view of 300 the extra is 20, so asking for 800 resizes the window to
  // 820. The height is the window's own, not the view's.
  window->resize(w + window->width() - area->viewport()->width(), h);
  settle(window);
}

// deleteLater() only posts an event, so the widget still counts as alive right after it. No event
// loop is running that would carry out the deletion, so the test sends the deferred delete itself
// before expecting false.
TEST(WidgetAlive, FalseOnceDestroyed) {
  auto* w = new QLabel;
  QPointer<QWidget> p(w);
  EXPECT_TRUE(ui::widget_alive(p));
  w->deleteLater();
  EXPECT_TRUE(ui::widget_alive(p));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ui::widget_alive(p));
}

TEST(ScrollPage, WheelUnitsTruncateTowardZero) {
  // The sign flips, so turning down gives positive units, and a part of a notch is dropped in both
  // directions: -359 is 2.99 notches and gives 2, while 119 gives 0. Rounding down instead would
  // turn 119 into -1 and scroll on less than a full notch.
  const std::pair<int, int> cases[] = {{-120, 1}, {-240, 2}, {-60, 0}, {-359, 2}, {120, -1}, {119, 0}, {0, 0}};
  for (auto [delta, units] : cases) EXPECT_EQ(ui::ScrollPage::wheel_units(delta), units) << delta;
}

TEST(ScrollPage, WheelScrollsByTenthsOfTheView) {
  QWidget holder;
  QWidget* inner = ui::add_scroll(&holder, false);
  QWidget* content = block(inner, 100, 3000);
  ui::ScrollPage* page = ui::scroll_page_of(inner);
  ASSERT_NE(page, nullptr);
  holder.resize(300, 300);
  settle(&holder);
  QScrollBar* bar = page->verticalScrollBar();
  // One notch moves a tenth of the visible height, in whole pixels: a view 300 high gives 30.
  const int unit = page->viewport()->height() / 10;
  EXPECT_EQ(page->unit(), unit);

  // The step lands on the block, which does not accept it, and climbs to the page. The values run
  // 1, 3, 3, 2 units. The half notch of -60 is dropped and not saved up: had it been kept, the
  // next +120 would not have moved back a full unit.
  wheel(content, -120);
  EXPECT_EQ(bar->value(), unit);
  wheel(content, -240);
  EXPECT_EQ(bar->value(), 3 * unit);
  wheel(content, -60);
  EXPECT_EQ(bar->value(), 3 * unit);
  wheel(content, 120);
  EXPECT_EQ(bar->value(), 2 * unit);
}

// Content 50 high in a much taller view leaves a scroll range of zero, so a wheel step has nowhere
// to go. The inner widget is still stretched to the height of the view, and the block must stay at
// its top instead of being centred in the spare room.
TEST(ScrollPage, ShortContentCannotScroll) {
  QWidget holder;
  QWidget* inner = ui::add_scroll(&holder, false);
  QWidget* content = block(inner, 100, 50);
  holder.resize(300, 300);
  settle(&holder);
  ui::ScrollPage* page = ui::scroll_page_of(inner);
  wheel(content, -120);
  EXPECT_EQ(page->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(page->verticalScrollBar()->value(), 0);
  EXPECT_EQ(content->y(), 0);  // stacked at the top
  EXPECT_EQ(inner->height(), page->viewport()->height());
}

TEST(ScrollPage, NestedPagesNeverBothScroll) {
  QWidget holder;
  QWidget* outer_inner = ui::add_scroll(&holder, false);
  block(outer_inner, 100, 400);
  auto* nest = new QWidget(outer_inner);
  // Only 200 pixels are given to a nested page holding 2000, and the outer page holds more than
  // its 500 pixel window, so both have something to scroll.
  nest->setFixedHeight(200);
  ui::vbox(outer_inner)->addWidget(nest);
  QWidget* nested_inner = ui::add_scroll(nest, false);
  QWidget* deep = block(nested_inner, 100, 2000);
  block(outer_inner, 100, 2000);
  holder.resize(300, 500);
  settle(&holder);
  QScrollBar* outer_bar = ui::scroll_page_of(outer_inner)->verticalScrollBar();
  QScrollBar* nested_bar = ui::scroll_page_of(nested_inner)->verticalScrollBar();
  // Both ranges must be real first; with an empty range the outer bar would stay at 0 whatever the
  // wheel did, and the checks below would prove nothing.
  ASSERT_GT(outer_bar->maximum(), 0);
  ASSERT_GT(nested_bar->maximum(), 0);

  wheel(deep, -120);
  EXPECT_GT(nested_bar->value(), 0);
  EXPECT_EQ(outer_bar->value(), 0);

  // At the end of the nested page the step is spent there too.
  nested_bar->setValue(nested_bar->maximum());
  // The nested bar already stands at its maximum and cannot use the step. Qt would normally let
  // such an event go on to the parent, which would make the outer page jump.
  wheel(deep, -120);
  EXPECT_EQ(outer_bar->value(), 0);
}

TEST(InputRules, WheelOverAValueControlScrollsThePageAndKeepsTheValue) {
  QWidget holder;
  QWidget* inner = ui::add_scroll(&holder, false);
  auto* combo = new QComboBox(inner);
  combo->addItems({QStringLiteral("未做"), QStringLiteral("阴性"), QStringLiteral("阳性")});
  auto* spin = new QSpinBox(inner);
  ui::vbox(inner)->addWidget(combo);
  ui::vbox(inner)->addWidget(spin);
  block(inner, 100, 3000);
  holder.resize(300, 300);
  settle(&holder);
  QScrollBar* bar = ui::scroll_page_of(inner)->verticalScrollBar();
  const int unit = ui::scroll_page_of(inner)->unit();

  // Three notches down would take a plain combo box from its first entry to its last. Here the
  // entry stays and the page moves by three units instead.
  for (int i = 0; i < 3; ++i) wheel(combo, -120);
  EXPECT_EQ(combo->currentText(), QStringLiteral("未做"));
  EXPECT_EQ(bar->value(), 3 * unit);
  // A notch up would raise the spin box from 0 to 1; the page takes it and goes back from 3 units
  // to 2.
  wheel(spin, 120);
  EXPECT_EQ(spin->value(), 0);
  EXPECT_EQ(bar->value(), 2 * unit);
}

// There is no page here to take the step, and it still must not select the second entry: the value
// is protected by itself, not as a side effect of scrolling.
TEST(InputRules, WheelOutsideAnyPageLeavesTheValue) {
  QComboBox combo;
  combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
  settle(&combo);
  wheel(&combo, -120);
  EXPECT_EQ(combo.currentIndex(), 0);
}

// Focus moves as a click or Tab would move it in an active window.
void focus(QWidget* w) {
  w->window()->activateWindow();
  // setFocus() in a window that is not active only notes which widget is to get the focus later.
  // Rules that act on entering or leaving an entry need the focus events themselves, so the window
  // is made active first and the events are run afterwards.
  QApplication::setActiveWindow(w->window());
  w->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
}

// The common limit applies to plain entries and to the line inside an editable combo box, while an
// entry with a smaller limit of its own keeps it. The 600 typed characters have to be at least
// MAX_LINE_CHARS, or the text would end before the limit is reached.
TEST(InputRules, TypingStopsAtTheLineLimitUnlessAskedForLess) {
  QWidget w;
  auto* lay = new QVBoxLayout(&w);
  auto* plain = new QLineEdit;
  auto* short_one = new QLineEdit;
  short_one->setMaxLength(20);
  auto* editable = new QComboBox;
  editable->setEditable(true);
  for (QWidget* c : {static_cast<QWidget*>(plain), static_cast<QWidget*>(short_one), static_cast<QWidget*>(editable)})
    lay->addWidget(c);
  settle(&w);
  const QString many(600, QLatin1Char('x'));
  for (QWidget* target : {static_cast<QWidget*>(plain), static_cast<QWidget*>(editable)}) {
    focus(target);
    QTest::keyClicks(target, many);
  }
  EXPECT_EQ(plain->text().size(), ui::MAX_LINE_CHARS);
  EXPECT_EQ(editable->currentText().size(), ui::MAX_LINE_CHARS);
  focus(short_one);
  QTest::keyClicks(short_one, many);
  EXPECT_EQ(short_one->text().size(), 20);
}

TEST(InputRules, ALongerStoredTextIsKeptWholeAndCannotGrow) {
  QWidget w;
  auto* lay = new QVBoxLayout(&w);
  auto* stored = new QLineEdit;
  auto* other = new QLineEdit;
  lay->addWidget(stored);
  lay->addWidget(other);
  settle(&w);
  focus(other);
  // 800 characters are more than typing allows, as the 600 typed in the test above already reach
  // the limit.
  const QString old_value(800, QChar(0x53D1));
  stored->setText(old_value);  // as a panel loads a record
  EXPECT_EQ(stored->text(), old_value);
  focus(stored);
  // An entry filled without the focus has its cursor at the start, where Backspace would delete
  // nothing. End puts it behind the last character, so the deletion below gives 799.
  QTest::keyClick(stored, Qt::Key_End);
  QTest::keyClicks(stored, QStringLiteral("ab"));
  EXPECT_EQ(stored->text(), old_value);
  QTest::keyClick(stored, Qt::Key_Backspace);
  EXPECT_EQ(stored->text().size(), 799);
  focus(other);
  // QLineEdit cuts the text given to setText() at its maximum length. All 1600 characters arriving
  // shows that a limit set while the user was in the entry is gone once the focus has left, so the
  // focus must move away before the text is set.
  stored->setText(old_value + old_value);
  EXPECT_EQ(stored->text().size(), 1600);
}

TEST(InputRules, AnEntryWithoutTheFocusShowsTheStartOfItsText) {
  QWidget w;
  auto* lay = new QVBoxLayout(&w);
  auto* filled = new QLineEdit;
  auto* typed = new QLineEdit;
  auto* other = new QLineEdit;
  for (QLineEdit* e : {filled, typed, other}) {
    e->setFixedWidth(80);
    lay->addWidget(e);
  }
  settle(&w);
  const QString id_number = QStringLiteral("110105198804121234");
  focus(other);
  filled->setText(id_number);  // as a panel fills its form
  // setText() leaves the cursor at the end, which would scroll a long value so that only its tail
  // shows in a narrow entry.
  EXPECT_EQ(filled->cursorPosition(), 0);
  EXPECT_EQ(filled->text(), id_number);
  // The text does not change this time, so textChanged is not emitted, yet setText() still moves
  // the cursor to the end. Watching textChanged alone would miss this case.
  filled->setText(id_number);  // the form filled again with the same record
  EXPECT_EQ(filled->cursorPosition(), 0);
  // Selecting everything also moves the cursor to the end. Sending it back to the start here would
  // drop the selection.
  filled->selectAll();  // a selection made by the program stays
  EXPECT_EQ(filled->selectedText(), id_number);
  focus(typed);
  QTest::keyClicks(typed, id_number);
  EXPECT_EQ(typed->cursorPosition(), id_number.size());  // typing keeps the cursor where it is
  focus(other);
  EXPECT_EQ(typed->cursorPosition(), 0);
  EXPECT_EQ(typed->text(), id_number);
}

// Leaving an entry resets its limit; what was typed stays unsaved typing,
// what the program filled in stays not typed.
TEST(InputRules, LeavingAnEntryKeepsWhetherItWasTyped) {
  QWidget w;
  auto* lay = new QVBoxLayout(&w);
  auto* typed = new QLineEdit;
  auto* filled = new QLineEdit;
  auto* other = new QLineEdit;
  for (QLineEdit* e : {typed, filled, other}) lay->addWidget(e);
  settle(&w);
  focus(typed);
  QTest::keyClicks(typed, QStringLiteral("139"));
  filled->setText(QStringLiteral("已保存"));
  // These two moves make first the typed and then the filled entry lose the focus. QLineEdit
  // clears its modified flag whenever setText() runs, so work done on leaving has to keep the flag
  // as it was: set for the typed 139, clear for the filled text.
  focus(filled);
  focus(other);
  EXPECT_TRUE(typed->isModified());
  EXPECT_FALSE(filled->isModified());
}

TEST(InputRules, TooLongNamesTheFirstFieldOverItsLimit) {
  ScriptedDialogs dialogs;
  const QString ok(ui::MAX_TEXT_CHARS, QLatin1Char('x'));
  // Limits are inclusive: a text of exactly MAX_TEXT_CHARS passes where no limit is given, and
  // three characters pass a limit of 3. Nothing is shown when all fields fit.
  EXPECT_FALSE(ui::too_long({{QStringLiteral("备注"), ok}, {QStringLiteral("名称"), QStringLiteral("abc"), 3}}));
  EXPECT_TRUE(dialogs.calls().empty());
  // The second field has 4 characters against 3, and the third is one over MAX_TEXT_CHARS. A
  // single warning appears, naming the second field, so checking stops at the first one found.
  EXPECT_TRUE(ui::too_long({{QStringLiteral("备注"), ok},
                            {QStringLiteral("名称"), QStringLiteral("abcd"), 3},
                            {QStringLiteral("说明"), ok + QLatin1Char('x')}}));
  ASSERT_EQ(dialogs.calls().size(), 1u);
  EXPECT_EQ(dialogs.last().kind, QStringLiteral("warn"));
  EXPECT_EQ(dialogs.last().text, QStringLiteral("「名称」过长（最多 3 个字符），请删减后再保存"));
}

TEST(ScrollPage, TableInAPageScrollsAlone) {
  QWidget holder;
  QWidget* inner = ui::add_scroll(&holder, false);
  // Four visible rows against a hundred give the table a scroll range of its own, and the tall
  // block below gives the page one too.
  QTreeView* tree = ui::scrollable_tree(inner, {"a"}, ui::TreeOptions().rows(4));
  std::vector<ui::Row> rows;
  for (int i = 0; i < 100; ++i) rows.push_back({{QString::number(i)}, i, {}, {}});
  ui::rows_model(tree)->set_rows(rows);
  block(inner, 100, 2000);
  holder.resize(300, 400);
  settle(&holder);
  QScrollBar* page_bar = ui::scroll_page_of(inner)->verticalScrollBar();
  // Wheel events reach a table through its viewport, so that is the target here. The table takes
  // the step and the page stays at 0.
  wheel(tree->viewport(), -120);
  EXPECT_GT(tree->verticalScrollBar()->value(), 0);
  EXPECT_EQ(page_bar->value(), 0);
}

TEST(ScrollPage, FitModeMatchesTheViewWidth) {
  QWidget holder;
  // Without margins the page fills the window, so the extra width that set_view_width() measures
  // comes from the page alone.
  auto* layout = new QVBoxLayout(&holder);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget* inner = ui::add_scroll(&holder, false);
  QWidget* narrow = new QLabel(QStringLiteral("窄"), inner);
  ui::vbox(inner)->addWidget(narrow);
  ui::ScrollPage* page = ui::scroll_page_of(inner);
  set_view_width(page, 800, 300);
  EXPECT_EQ(inner->width(), 800);
  EXPECT_EQ(narrow->width(), 800);

  block(inner, 900, 20);  // wider than the view: still made the view's width
  settle(&holder);
  EXPECT_EQ(inner->width(), 800);
  EXPECT_EQ(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ScrollPage, OnDemandModeShowsTheBarOnlyForWiderContent) {
  struct Case {
    int content_w, inner_w;
    bool bar;
  };
  // A bar appears only from two pixels over the 800 wide view: 802 shows it, while 801 is let
  // through without one though the content keeps its 801. Narrower content, such as 700, is
  // widened to the view.
  const Case cases[] = {{900, 900, true}, {802, 802, true}, {801, 801, false}, {700, 800, false}};
  for (const Case& c : cases) {
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* inner = ui::add_scroll(&holder);
    block(inner, c.content_w, 50);
    ui::ScrollPage* page = ui::scroll_page_of(inner);
    set_view_width(page, 800, 300);
    EXPECT_EQ(inner->width(), c.inner_w) << c.content_w;
    EXPECT_EQ(page->horizontalScrollBar()->isVisible(), c.bar) << c.content_w;
  }
}

TEST(ScrollableTree, ColumnsShareTheWidthAndTheBarFollows) {
  QWidget holder;
  auto* layout = new QVBoxLayout(&holder);
  layout->setContentsMargins(0, 0, 0, 0);
  QTreeView* tree =
      ui::scrollable_tree(&holder, {"日期", "类型", "备注"}, ui::TreeOptions().named(QStringLiteral("检测记录")));
  tree->setColumnWidth(0, 300);  // replaced at the first layout
  set_view_width(tree, 400, 200);
  // 400 / 3 is 133, and the one pixel left over stays empty instead of going to a column.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tree->columnWidth(i), 133) << i;
  EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());

  // Too narrow for the headings: each keeps its heading whole, and the bar
  // reaches the rest.
  set_view_width(tree, 50, 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tree->columnWidth(i), tree->header()->sectionSizeHint(i)) << i;
  EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());

  // Widening again restores the equal shares, so the widths forced by the narrow view are worked
  // out anew and not kept.
  set_view_width(tree, 400, 200);
  EXPECT_EQ(tree->columnWidth(2), 133);
  EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());

  // This is the equal share by itself, without regard to headings: 50 / 3 would be 16, but 20 is
  // the least it gives here.
  EXPECT_EQ(ui::FitTreeView::column_width(400, 3), 133);
  EXPECT_EQ(ui::FitTreeView::column_width(50, 3), 20);
  EXPECT_EQ(tree->accessibleName(), QStringLiteral("检测记录"));
  EXPECT_FALSE(tree->rootIsDecorated());
  EXPECT_EQ(tree->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("类型"));
}

// A column whose heading or texts need more than an equal share gets what it
// needs; the others share the rest equally, and the bar stays away while
// all of them fit.
TEST(ScrollableTree, AColumnIsNeverNarrowerThanItsTexts) {
  QWidget holder;
  auto* layout = new QVBoxLayout(&holder);
  layout->setContentsMargins(0, 0, 0, 0);
  QTreeView* tree = ui::scrollable_tree(&holder, {"日期", "掉发", "出油", "症状指数", "说明"});
  const struct {
    const char* why;
    ui::Row row;
    int wide;  // the column that needs more than a fifth of 300 pixels
  } cases[] = {
      {"a heading", {{"", "1", "2", "", ""}, 1, {}, {}}, 3},
      {"a date in bold", {{"2026-12-20", "1", "2", "", ""}, 1, {}, {}, ui::font(9, true)}, 0},
      {"a text added later", {{"", "", "", "", "头皮瘙痒明显加重"}, 1, {}, {}}, 4},
  };
  // What the heading and the row's text of a column need, as the header and
  // the item delegate measure them.
  const auto need_of = [tree](int column) {
    // The larger of the two counts, because a short text can stand under a long heading and the
    // other way round. The size hint of the index takes in the row's font, which is what makes the
    // bold date wider.
    return std::max(tree->header()->sectionSizeHint(column),
                    tree->sizeHintForIndex(tree->model()->index(0, column)).width());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The view is first shown during the first case; the later ones replace rows in a table
    // already laid out, so the widths must also follow a change of data.
    ui::rows_model(tree)->set_rows({c.row});
    set_view_width(tree, 300, 200);
    QApplication::processEvents();
    const int need = need_of(c.wide);
    // An equal share is 300 / 5 = 60. A column needing no more than that would get it anyway and
    // the case would test nothing.
    ASSERT_GT(need, 60);
    EXPECT_EQ(tree->columnWidth(c.wide), need);
    int sum = 0;
    for (int i = 0; i < 5; ++i) {
      sum += tree->columnWidth(i);
      EXPECT_GE(tree->columnWidth(i), need_of(i)) << i;
    }
    // If one column needs 90 and the others fit their share, 210 / 4 gives them 52 each and the
    // sum is 298, leaving 2. A sum above 300 would pass this line, but it is caught by the check
    // on the bar.
    EXPECT_LE(300 - sum, 5);  // the rest shared, up to rounding
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
  }
}

TEST(ScrollableTree, RowsHaveTheirHeightColoursAndKeys) {
  QWidget holder;
  holder.resize(400, 300);
  QTreeView* tree = ui::scrollable_tree(&holder, {"姓名", "状态"}, ui::TreeOptions().margins_of({0, 4, 0, 4}));
  ui::RowsModel* model = ui::rows_model(tree);
  ASSERT_NE(model, nullptr);
  // A row holds its cell texts, its key, then the text colour and the background; an empty colour
  // leaves the default. The last row has one cell for two columns on purpose.
  model->set_rows({{{"张三", "正常"}, 11, {}, {}},
                   {{"李四", "逾期"}, 12, QColor(ui::DANGER), QColor("#FDEDEC")},
                   {{"王五"}, 13, {}, {}}});
  ui::select_row(tree, 2);  // before the view is shown
  settle(&holder);
  EXPECT_EQ(tree->y(), 4);
  EXPECT_EQ(tree->visualRect(model->index(0, 0)).height(), 26);

  const QImage img = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect second = tree->visualRect(model->index(1, 1));
  // The pixel is taken near the right edge, where the short text does not reach, so it shows the
  // background alone.
  EXPECT_EQ(img.pixelColor(second.right() - 2, second.center().y()), QColor("#FDEDEC"));
  bool danger_text = false;
  // Smoothed glyph edges blend with the background, so no fixed pixel can be relied on; one pixel
  // of exactly the text colour anywhere in the cell is enough.
  for (int x = second.left(); x < second.right(); ++x)
    for (int y = second.top(); y < second.bottom(); ++y) danger_text |= img.pixelColor(x, y) == QColor(ui::DANGER);
  EXPECT_TRUE(danger_text);

  EXPECT_EQ(model->data(model->index(2, 1)).toString(), QString());  // short row
  EXPECT_EQ(model->data(model->index(1, 0), ui::RowsModel::KeyRole).toInt(), 12);
  EXPECT_EQ(model->find_key(13), 2);
  EXPECT_EQ(model->find_key(99), -1);

  EXPECT_EQ(ui::selected_row(tree), 2);
  ui::select_row(tree, 1);
  EXPECT_EQ(ui::selected_row(tree), 1);
  EXPECT_EQ(model->key(ui::selected_row(tree)).toInt(), 12);
  // A row of -1, which is also what find_key() returns for an unknown key, clears the selection.
  ui::select_row(tree, -1);
  EXPECT_TRUE(ui::selected_rows(tree).isEmpty());
}

TEST(ScrollableTree, MultiSelectionAndHeightInRows) {
  QWidget holder;
  QTreeView* tree = ui::scrollable_tree(&holder, {"a", "b"}, ui::TreeOptions().no_fill().rows(5).multi());
  ui::rows_model(tree)->set_rows({{{"1"}, 1, {}, {}}, {{"2"}, 2, {}, {}}, {{"3"}, 3, {}, {}}});
  settle(&holder);
  // The height comes from the five rows asked for and not from the three present: the header plus
  // 5 * 26 pixels.
  EXPECT_EQ(tree->sizeHint().height(), tree->header()->sizeHint().height() + 5 * 26);
  EXPECT_EQ(tree->height(), tree->sizeHint().height());
  QItemSelectionModel* sel = tree->selectionModel();
  // The Rows flag widens the selection from one cell to the whole row. Row 2 is selected before
  // row 0, so the expected 0, 2 shows that the result is in row order, not in order of selection.
  sel->select(tree->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sel->select(tree->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(ui::selected_rows(tree), (QList<int>{0, 2}));
}

TEST(RowsModel, ResetsAppendsAndAligns) {
  ui::RowsModel model({"a", "b"});
  // Counting signals shows what the views have to do: 20000 rows cost one reset, and an appended
  // row costs one insertion, which leaves selection and scroll position alone where a reset would
  // lose them.
  int resets = 0, inserts = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  std::vector<ui::Row> many(20000, ui::Row{{"x", "y"}, {}, {}, {}});
  model.set_rows(std::move(many));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(model.rowCount(), 20000);
  model.append({{"z"}, 5, {}, {}});
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(model.data(model.index(20000, 0)).toString(), "z");
  model.set_alignment(1, Qt::AlignRight);
  // Only the horizontal part was given; vertical centring is added to it. The column left alone is
  // aligned left, also centred.
  EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 2);
}

}  // namespace

TEST(FileDialogs, OpenInTheLastFolderUsedWhileItExistsElseThePictureFolder) {
  ScriptedDialogs dialogs;
  QTemporaryDir chosen;
  ASSERT_TRUE(chosen.isValid());
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString fallback = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
  // The answer is returned in place of a real dialog. No file of that name is created, so the
  // folder is taken from the path alone.
  dialogs.answer(chosen.filePath(QStringLiteral("scalp.jpg")));
  ui::open_file(QStringLiteral("选择影像文件"), QStringLiteral("图片 (*.jpg)"));
  EXPECT_EQ(ui::file_dialog_folder(), chosen.path());
  dialogs.answer(QVariant());  // a cancelled dialog keeps the folder
  ui::save_file(QStringLiteral("导出"), QStringLiteral("文本 (*.txt)"), QStringLiteral("report.txt"));
  EXPECT_EQ(ui::file_dialog_folder(), chosen.path());
  // The remembered folder is checked when it is asked for, so deleting it is enough to bring back
  // the fallback, with no dialog in between.
  chosen.remove();
  EXPECT_EQ(ui::file_dialog_folder(), fallback);
}

TEST(FileDialogs, ShowTheSizeAndTypeColumnsBesideTheNames) {
  QTemporaryDir folder;
  QFile(folder.filePath(QStringLiteral("a.png"))).open(QIODevice::WriteOnly);
  QFileDialog dlg(nullptr, QStringLiteral("选择影像文件"), folder.path(), QStringLiteral("图片 (*.png)"));
  // Qt's own dialog is needed because a native one has no child widgets in which to find the list
  // and its header.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  QStringList shown;
  // run_file_dialog() blocks until the dialog closes, so the checks are queued beforehand and run
  // from inside it. The reject() at their end lets the call return.
  QTimer::singleShot(0, &dlg, [&] {
    auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    QHeaderView* h = view->header();
    // A column counts as shown only if its right edge lies within the visible header; one that is
    // cut off or has to be scrolled to is left out.
    for (int i = 0; i < h->count(); ++i)
      if (!h->isSectionHidden(i) && h->sectionViewportPosition(i) + h->sectionSize(i) <= h->viewport()->width())
        shown << h->model()->headerData(i, Qt::Horizontal).toString();
    dlg.reject();
  });
  EXPECT_TRUE(ui::run_file_dialog(dlg).isEmpty());
  EXPECT_GE(dlg.width(), 900);
  // Name, size, type and date, each whole within the view.
  EXPECT_EQ(shown.size(), 4) << shown.join(QLatin1Char(',')).toStdString();
}

TEST(FlowLayout, ABarWrapsInsteadOfClippingItsButtons) {
  QWidget bar;
  auto* flow = new ui::FlowLayout(&bar, 4, 4);
  QList<QPushButton*> buttons;
  for (const char* text : {"上传影像(皮肤镜/头皮全景)", "查看原图", "删除所选", "四图对比(选2~4张)"}) {
    buttons << new QPushButton(QString::fromUtf8(text), &bar);
    flow->addWidget(buttons.back());
  }
  const int one_row = flow->sizeHint().width();
  // The widths are the one that just holds a single row, one pixel less, which must wrap, and the
  // width of the widest button, the tightest that still clips nothing.
  for (const int width : {one_row, one_row - 1, buttons[0]->sizeHint().width()}) {
    SCOPED_TRACE(width);
    bar.resize(width, flow->heightForWidth(width));
    bar.show();
    QApplication::processEvents();
    QSet<int> rows;
    for (QPushButton* b : buttons) {
      EXPECT_GE(b->width(), b->sizeHint().width());
      EXPECT_LE(b->geometry().right(), width - 1);
      // Buttons in one row share their y, so the number of different values is the number of rows.
      rows << b->y();
    }
    EXPECT_EQ(rows.size() > 1, width < one_row);
  }
  // The narrowest it allows is its widest button.
  EXPECT_EQ(flow->minimumSize().width(), buttons[0]->sizeHint().width());
}

TEST(FlowLayout, GridModeKeepsRowMajorOrderAndDropsToOneColumn) {
  QWidget form;
  auto* grid = new ui::FlowLayout(&form, 6, 4);
  grid->set_grid(2);
  QList<QLineEdit*> fields;
  for (int i = 0; i < 5; ++i) {
    fields << new QLineEdit(&form);
    fields.back()->setMinimumWidth(100 + 10 * i);  // the widest sets the common width
    grid->addWidget(fields.back());
  }
  // The widest field needs 140 and the gap is 6, so two columns take 286 pixels; at 285 the grid
  // falls back to one.
  EXPECT_EQ(grid->columns_for(2 * 140 + 6), 2);
  EXPECT_EQ(grid->columns_for(2 * 140 + 5), 1);
  form.resize(400, grid->heightForWidth(400));
  form.show();
  QApplication::processEvents();
  // Each column gets (400 - 6) / 2 = 197 pixels and the second starts at 203. Fields 0 and 1 share
  // a row, then 2 and 3; field 4 is alone in the last row and still keeps the width of one column.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fields[i]->width(), (400 - 6) / 2);
    EXPECT_EQ(fields[i]->x(), i % 2 == 0 ? 0 : (400 - 6) / 2 + 6) << i;
    EXPECT_EQ(fields[i]->y(), fields[i - i % 2]->y()) << i;
  }
  EXPECT_LT(fields[0]->y(), fields[2]->y());
  // 200 is below the 286 needed for two columns, so the fields stack in their order and take the
  // full width.
  form.resize(200, grid->heightForWidth(200));
  QApplication::processEvents();
  for (int i = 1; i < 5; ++i) EXPECT_GT(fields[i]->y(), fields[i - 1]->y());
  EXPECT_EQ(fields[4]->width(), 200);
}

// toPlainText() turns a no-break space into a plain one and a line separator into a newline, so
// saving through it would alter what was typed. A paragraph separator does come back as a newline,
// because the editor starts a new paragraph there, just as it does for a typed newline. Trailing
// newlines are kept.
TEST(InputRules, AreaTextKeepsEveryTypedCharacter) {
  const struct {
    QString typed;
    QString stored;
  } cases[] = {
      {QStringLiteral("不\u00a0换行"), QStringLiteral("不\u00a0换行")},
      {QStringLiteral("行\u2028分"), QStringLiteral("行\u2028分")},
      {QStringLiteral("第一段\n第二段\u00a0\n"), QStringLiteral("第一段\n第二段\u00a0\n")},
      {QStringLiteral("段\u2029落"), QStringLiteral("段\n落")},
  };
  for (const auto& c : cases) {
    QPlainTextEdit edit;
    edit.insertPlainText(c.typed);
    EXPECT_EQ(ui::area_text(&edit), c.stored) << c.typed.toStdString();
  }
}
