// The knowledge browser: its cards and sign rows, the wrap widths that follow
// the columns, and rebuilding only after an edit of the sign tables.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_logic.h"
#include "gui/kit/scroll_page.h"
#include "gui/kit/theme.h"
#include "gui/knowledge/knowledge_panel.h"
#include "gui/shell/app_state.h"
#include "support/find_child.h"
#include "support/table_fixture.h"

namespace {

// Checks the dermoscopy knowledge browser through its widgets, which are found by object name.
// SetUp puts the panel in a shown window and processes events, because the wrap widths compared
// here come from columns that have been laid out. Tests read label texts and maximum widths,
// resize the window or a column, and edit the sign tables to see when the panel builds its labels
// anew. The panel is owned by the window and was given a reference to the app state, so the two
// are released in that order.
class KnowledgePanelTest : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    app = std::make_unique<AppState>(qobject_cast<QApplication*>(QCoreApplication::instance()));
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    panel = new DermoscopyKnowledgePanel(window.get(), *app);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Deletes the panel as a child of the window while the AppState it was built on still exists;
    // the raw panel pointer is not to be used afterwards.
    window.reset();
    app.reset();
    TablesFixture::TearDown();
  }

  QFrame* card(const QString& disease) const { return find_child<QFrame>(panel, "profile_" + disease); }
  // A missing label and an empty one both give an empty string, so a test that means absence looks
  // for a null pointer instead.
  static QString text_of(const QWidget* parent, const QString& name) {
    const auto* l = parent->findChild<QLabel*>(name);
    return l ? l->text() : QString();
  }
  // Gives the widget inside the scroll page, not the page itself: this is the one whose width the
  // wrapping follows and which tests resize.
  QWidget* column(const char* name) const {
    return find_child<ui::ScrollPage>(panel, QString::fromUtf8(name))->inner();
  }
  // Every collected label of both columns with the wrap width it has now.
  std::vector<std::pair<QString, int>> wraps() const {
    // Profile labels come first and sign labels after them, so back() is a label of the sign
    // column.
    std::vector<std::pair<QString, int>> out;
    for (const auto* labels : {&panel->wrapped_profile_labels(), &panel->wrapped_sign_labels()})
      for (const QPointer<QLabel>& l : *labels) out.emplace_back(l->text(), l->maximumWidth());
    return out;
  }

  std::unique_ptr<AppState> app;
  std::unique_ptr<QWidget> window;
  DermoscopyKnowledgePanel* panel = nullptr;
};

TEST_F(KnowledgePanelTest, CardsShowTheSignLinesOnlyWhereTheyHaveSigns) {
  // The scroll page named profile_column is itself a QFrame with the same prefix; the lookahead
  // keeps it out of the count of cards.
  EXPECT_EQ(panel->findChildren<QFrame*>(QRegularExpression("^profile_(?!column$)")).size(), 14);
  const QFrame* pseudo = card("经典型假性斑秃");
  EXPECT_EQ(text_of(pseudo, "common_signs"), "常见/敏感性征象：毛囊开口消失");
  EXPECT_EQ(text_of(pseudo, "specific_signs"), "特异性征象：毛囊开口消失");
  const QFrame* seb = card("脂溢性皮炎伴脱发");
  EXPECT_EQ(text_of(seb, "common_signs"), "常见/敏感性征象：鳞屑、黄点征");
  // With no specific signs the label is left out altogether, not built with an empty text.
  EXPECT_EQ(seb->findChild<QLabel*>("specific_signs"), nullptr);

  QLabel* category = card("头癣")->findChild<QLabel*>("category");
  ASSERT_NE(category, nullptr);
  EXPECT_EQ(category->text(), "  [感染相关]");
  // Polishing applies the widget's styling, so it is forced before the palette is read.
  category->ensurePolished();
  EXPECT_EQ(category->palette().color(QPalette::WindowText), QColor(ui::ACCENT));
  QLabel* scarring = find_child<QLabel>(card("毛发扁平苔藓"), "category");
  scarring->ensurePolished();
  EXPECT_EQ(scarring->palette().color(QPalette::WindowText), QColor(ui::DANGER));

  // The right column: every sign, group by group in the groups' order, then
  // the two capillary lines.
  QList<QLabel*> titles = panel->findChildren<QLabel*>(QRegularExpression("^sign_title_"));
  // findChildren follows the object tree, not the screen, so the titles are put in reading order
  // by position. y() is relative to the parent, which makes this valid only while the titles share
  // one.
  std::sort(titles.begin(), titles.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
  QStringList shown_keys;
  for (QLabel* t : titles) shown_keys.append(t->objectName().mid(QStringLiteral("sign_title_").size()));
  QStringList group_keys;
  // Joined into one list, the groups' keys show a missing, doubled or misplaced sign in a single
  // comparison.
  for (const auto& g : dermoscopy::SIGN_GROUPS) group_keys += g.keys;
  EXPECT_EQ(shown_keys, group_keys);
  EXPECT_EQ(text_of(panel, "sign_title_comma_hair"), "• 逗号发");
  EXPECT_EQ(text_of(panel, "sign_text_comma_hair"), "状似逗号的发干。  典型：头癣");
  EXPECT_EQ(text_of(panel, "capillary_arrs"), "• 毛细血管排列：弥漫性/网状/分支状/放射状/蛇行状/局灶性");
  // Profile lines 2–6 of 14 cards less the empty specific lines, 24 sign texts, 2 capillary lines.
  EXPECT_EQ(panel->wrapped_profile_labels().size(), 14u * 5 - 3);
  EXPECT_EQ(panel->wrapped_sign_labels().size(), 24u + 2);
}

TEST_F(KnowledgePanelTest, WrappedTextsFollowTheirColumnsWidth) {
  for (const int w : {1000, 1500}) {
    window->resize(w, 800);
    QApplication::processEvents();
    const int left = column("profile_column")->width();
    const int right = column("sign_column")->width();
    EXPECT_LE(std::abs(left - right), 1) << w;  // equal halves
    for (const QPointer<QLabel>& l : panel->wrapped_profile_labels()) EXPECT_EQ(l->maximumWidth(), left - 28) << w;
    for (const QPointer<QLabel>& l : panel->wrapped_sign_labels()) EXPECT_EQ(l->maximumWidth(), right - 28) << w;
  }
  // A column's frame of 400 pixels wraps at 372, one of 100 at the floor of 120;
  // the other column is left as it is.
  const int right_before = wraps().back().second;
  // The labels are read straight after resize, with no events processed by the test, so the resize
  // itself has to bring the new widths. For 100 pixels, 100 - 28 = 72 lies under the floor, hence
  // 120.
  column("profile_column")->resize(400, 2000);
  for (const QPointer<QLabel>& l : panel->wrapped_profile_labels()) EXPECT_EQ(l->maximumWidth(), 372);
  column("profile_column")->resize(100, 2000);
  for (const QPointer<QLabel>& l : panel->wrapped_profile_labels()) EXPECT_EQ(l->maximumWidth(), 120);
  EXPECT_EQ(wraps().back().second, right_before);
}

TEST_F(KnowledgePanelTest, TheIntroductionWrapsAtThePagesWidth) {
  auto* intro = find_child<QLabel>(panel, "intro");
  for (const int w : {1000, 1800}) {
    window->resize(w, 800);
    QApplication::processEvents();
    EXPECT_EQ(intro->geometry().right(), panel->contentsRect().right()) << w;
    // The height must be just what the wrapped text needs at this width, with no line cut off and
    // no spare space.
    EXPECT_EQ(intro->height(), intro->heightForWidth(intro->width())) << w;
  }
}

TEST_F(KnowledgePanelTest, RebuildsOnlyAfterAnEditOfTheSignTables) {
  // A QPointer turns null when its label is destroyed, which tells a rebuild from a mere change of
  // text.
  QPointer<QLabel> black_dot = panel->findChild<QLabel*>("sign_title_black_dot");
  ASSERT_TRUE(black_dot);
  panel->refresh();
  panel->refresh();
  EXPECT_TRUE(black_dot);  // nothing rebuilt
  EXPECT_EQ(panel->findChild<QLabel*>("sign_title_black_dot"), black_dot.data());

  // A copy of the record is renamed, so the table changes only through save_sign under the same
  // key.
  dermoscopy::SignRecord renamed = *dermoscopy::DERMOSCOPY_SIGNS.find("black_dot");
  renamed.name = "黑点";
  dictionary::save_sign("black_dot", renamed);
  dictionary::delete_sign("scale");
  EXPECT_EQ(black_dot->text(), "• 黑点征");  // shown as built until the next refresh
  panel->refresh();
  // The old label has to be gone by the time refresh returns, as the test processes no events in
  // between.
  EXPECT_FALSE(black_dot);
  EXPECT_EQ(text_of(panel, "sign_title_black_dot"), "• 黑点");
  EXPECT_EQ(text_of(card("斑秃"), "specific_signs"), "特异性征象：黑点、感叹号发、断发");
  // A deleted sign leaves the lists of the profiles that name it.
  EXPECT_EQ(text_of(card("脂溢性皮炎伴脱发"), "common_signs"), "常见/敏感性征象：黄点征");
  EXPECT_EQ(panel->findChild<QLabel*>("sign_text_scale"), nullptr);
  // The new labels are collected and follow the columns again.
  QApplication::processEvents();
  // One of the 24 signs was deleted, which leaves 23 texts and the 2 capillary lines.
  EXPECT_EQ(panel->wrapped_sign_labels().size(), 23u + 2);
  for (const QPointer<QLabel>& l : panel->wrapped_sign_labels())
    EXPECT_EQ(l->maximumWidth(), column("sign_column")->width() - 28);
}

TEST_F(KnowledgePanelTest, EachColumnIsReachedByTabAndScrolledByKeys) {
  for (const char* name : {"profile_column", "sign_column"}) {
    auto* page = panel->findChild<ui::ScrollPage*>(name);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(page->accessibleName().isEmpty());
    page->setFocus();
    // The key goes to the page itself; the scroll value can rise only if the column is taller than
    // its view.
    QTest::keyClick(page, Qt::Key_PageDown);
    EXPECT_GT(page->verticalScrollBar()->value(), 0) << name;
  }
}

}  // namespace
