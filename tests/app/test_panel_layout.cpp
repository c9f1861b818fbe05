// Every panel the factory can build, checked as it stands in the main
// window's content area at the common screen sizes: nothing a user acts on
// lies beyond the visible page, no card runs under another, no button or
// check box clips its text, no entry cuts the text it shows, no thumbnail is
// cut; and every control can be named by a screen reader. A new panel is
// checked by being registered in the factory.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/panel_factory.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "gui/kit/scroll_page.h"
#include "gui/log/log_viewer.h"
#include "gui/shell/app_state.h"
#include "gui/shell/base_panel.h"
#include "support/find_child.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

namespace {

// Main-window sizes: the smallest the window allows, then the common screens.
const QSize WINDOW_SIZES[] = {{1024, 680}, {1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}};

QString where(const QWidget* w) {
  QStringList path;
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    QString part = QString::fromLatin1(p->metaObject()->className());
    if (!p->objectName().isEmpty()) part += QLatin1Char('#') + p->objectName();
    path.prepend(part);
    if (p->inherits("BasePanel")) break;
  }
  QString text;
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  return path.join(QStringLiteral(" > ")) + (text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text));
}

bool is_control(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// The control's own parts (the entry inside a drop-down) are the drop-down's.
bool inside_control(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
  return false;
}

// Where the widget is cut by an ancestor horizontally: it must lie within
// each of them up to the page, except inside a page that scrolls sideways.
QString horizontal_cut(const QWidget* w, const QWidget* root) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* page = qobject_cast<const ui::ScrollPage*>(p); page && page->hscroll()) return {};
    const QRect r(w->mapTo(p, QPoint(0, 0)), w->size());
    if (r.left() < 0 || r.right() > p->width() - 1)
      return QStringLiteral("%1 spans x %2..%3 of %4 wide %5")
          .arg(where(w))
          .arg(r.left())
          .arg(r.right())
          .arg(p->width())
          .arg(QString::fromLatin1(p->metaObject()->className()));
    if (p == root) return {};
  }
  return {};
}

// Every fault of layout the user would see, one line each.
QStringList layout_faults(QWidget* root) {
  QStringList faults;
  QList<const QWidget*> cards;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root) || inside_control(w)) continue;
    if (w->property("ui").toString() == QLatin1String("card")) cards << w;
    auto* pix_label = qobject_cast<QLabel*>(w);
    const bool thumbnail = pix_label && !pix_label->pixmap().isNull();
    if (!is_control(w) && !thumbnail) continue;
    if (const QString cut = horizontal_cut(w, root); !cut.isEmpty()) faults << cut;
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->width() < b->sizeHint().width())
      faults << QStringLiteral("%1 is %2 wide, its text needs %3")
                    .arg(where(w))
                    .arg(b->width())
                    .arg(b->sizeHint().width());
    if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->text().isEmpty()) {
      // Border, the style sheet's padding and the entry's own text margin.
      const int need = e->fontMetrics().horizontalAdvance(e->text()) + 2 * (1 + 4 + 2);
      if (e->width() < need)
        faults
            << QStringLiteral("%1 cuts \"%2\": %3 wide, needs %4").arg(where(w), e->text()).arg(e->width()).arg(need);
    }
    if (thumbnail &&
        (pix_label->width() < pix_label->pixmap().width() || pix_label->height() < pix_label->pixmap().height()))
      faults << QStringLiteral("%1 cuts its picture").arg(where(w));
  }
  // Cards never run under each other, and cards side by side in one row
  // share its width equally.
  for (qsizetype i = 0; i < cards.size(); ++i)
    for (qsizetype j = i + 1; j < cards.size(); ++j) {
      if (cards[i]->isAncestorOf(cards[j]) || cards[j]->isAncestorOf(cards[i])) continue;
      const QRect a(cards[i]->mapTo(root, QPoint(0, 0)), cards[i]->size());
      const QRect b(cards[j]->mapTo(root, QPoint(0, 0)), cards[j]->size());
      if (a.intersects(b)) faults << QStringLiteral("cards overlap: %1 and %2").arg(where(cards[i]), where(cards[j]));
      if (a.top() == b.top() && std::abs(a.width() - b.width()) > 1)
        faults << QStringLiteral("cards in one row differ in width: %1 is %2, %3 is %4")
                      .arg(where(cards[i]))
                      .arg(a.width())
                      .arg(where(cards[j]))
                      .arg(b.width());
    }
  return faults;
}

// The controls a screen reader cannot name. On Linux a drop-down's name is
// its current text, so a drop-down needs a label relation; every other
// control its own name or a label relation.
QStringList unnamed_controls(QWidget* root) {
  QStringList faults;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root) || inside_control(w)) continue;
    const bool control = is_control(w) || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTextEdit*>(w) ||
                         qobject_cast<QPlainTextEdit*>(w) || (w->focusPolicy() & Qt::TabFocus);
    if (!control || qobject_cast<QAbstractScrollArea*>(w->parentWidget())) continue;  // a view's viewport
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface) {
      faults << where(w) + QStringLiteral(": no accessible interface");
      continue;
    }
    bool labelled = false;
    for (const auto& [other, relation] : iface->relations(QAccessible::Label))
      if (other && !other->text(QAccessible::Name).trimmed().isEmpty()) labelled = true;
    const bool named = !iface->text(QAccessible::Name).trimmed().isEmpty();
    if (qobject_cast<QComboBox*>(w) ? !labelled : !(named || labelled))
      faults << where(w) + (qobject_cast<QComboBox*>(w) ? QStringLiteral(": drop-down without a label relation")
                                                        : QStringLiteral(": no name and no label relation"));
  }
  return faults;
}

// Labels that show a text a screen reader cannot read: a fixed accessible
// name that hides the text, and no description carrying it.
QStringList hidden_label_texts(QWidget* root) {
  QStringList faults;
  for (auto* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->text().trimmed().isEmpty()) continue;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const QString shown =
        (rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text()).remove(QLatin1Char('&'));
    const auto exposes = [&](QAccessible::Text kind) {
      return iface && iface->text(kind).remove(QLatin1Char('&')).contains(shown.trimmed());
    };
    if (!exposes(QAccessible::Name) && !exposes(QAccessible::Description))
      faults << QStringLiteral("%1 shows \"%2\" but reads \"%3\"")
                    .arg(where(label), shown, iface ? iface->text(QAccessible::Name) : QString());
  }
  return faults;
}

class PanelLayoutTest : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(QDate(2026, 12, 20), QTime(21, 57, 14)));
    app = std::make_unique<AppState>(qobject_cast<QApplication*>(QCoreApplication::instance()));
    app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='admin'")).front());
    // A patient with everything the pages show: a whole case number and
    // diagnosis date, the longest disease name, a row of pictures and a detection.
    patient =
        store::execute(QStringLiteral("INSERT INTO patients (patient_no, name, gender, birth_date) VALUES "
                                      "('M20261220215714', '欧阳慧敏', '女', '1990-01-01')"));
    store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade, stage, diagnosed_at) "
                                  "VALUES (?, '脓肿穿凿性毛囊周围炎', '重度', '进展期', '2026-12-20')"),
                   {patient});
    QDir().mkpath(store::image_dir());
    for (int i = 0; i < 5; ++i) {
      const QString path =
          QDir(store::image_dir()).filePath(QStringLiteral("p%1_2026122021571%2.png").arg(patient).arg(i));
      QImage img(640, 480, QImage::Format_RGB32);
      img.fill(QColor(180, 120 + 20 * i, 90));
      ASSERT_TRUE(img.save(path));
      store::execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                                    "VALUES (?, '2026-12-20', '头皮全景', ?, '')"),
                     {patient, path});
    }
    store::execute(QStringLiteral("INSERT INTO detections (patient_id, visit_date, follicle_density, pull_test, "
                                  "signs_json) VALUES (?, '2026-12-20', 120.5, '阳性', '{}')"),
                   {patient});
    app->set_patient(patient);
  }
  void TearDown() override {
    delete app->main_win.data();
    app.reset();
    SeededHome::TearDown();
  }

  // The size of the content area the panels get in a main window this large.
  QSize content_size(QSize window) {
    if (!app->main_win) new MainWindow(*app);
    auto* w = static_cast<MainWindow*>(app->main_win.data());
    QApplication::processEvents();
    w->showNormal();
    w->resize(window);
    QApplication::processEvents();
    return find_child<QStackedWidget>(w, QStringLiteral("content"))->contentsRect().size();
  }

  // The panel built into a container of that size, shown and refreshed.
  struct Built {
    std::unique_ptr<QWidget> container;
    BasePanel* panel;
  };
  Built build(const QString& name, QSize size) {
    Built b{std::make_unique<QWidget>(), nullptr};
    b.container->resize(size);
    b.panel = build_panel(name, b.container.get(), *app);
    b.container->show();
    b.panel->refresh();
    // The tables fit their columns and the pages their width once idle.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return b;
  }

  std::unique_ptr<AppState> app;
  qint64 patient = 0;
  ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(PanelLayoutTest, EveryPanelFitsEveryMainWindowSize) {
  ASSERT_FALSE(registered_panels().isEmpty());
  for (const QSize window : WINDOW_SIZES) {
    const QSize content = content_size(window);
    for (const QString& name : registered_panels()) {
      SCOPED_TRACE(
          QStringLiteral("%1 in a %2 x %3 window").arg(name).arg(window.width()).arg(window.height()).toStdString());
      const Built b = build(name, content);
      const QStringList faults = layout_faults(b.panel);
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
  }
}

TEST_F(PanelLayoutTest, TheLogViewerFitsItsWindow) {
  QWidget owner;
  auto* viewer = new LogViewer(&owner);
  QApplication::processEvents();
  const QStringList faults = layout_faults(viewer) + unnamed_controls(viewer);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PanelLayoutTest, EveryControlOfEveryPanelCanBeNamed) {
  const QSize content = content_size({1280, 720});
  // The main window's own bars too: the patient drop-down, the sidebar.
  for (const char* bar : {"top_bar", "sidebar"}) {
    SCOPED_TRACE(bar);
    const QStringList faults = unnamed_controls(app->main_win->findChild<QWidget*>(QLatin1String(bar)));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  }
  for (const QString& name : registered_panels()) {
    SCOPED_TRACE(name.toStdString());
    const Built b = build(name, content);
    const QStringList faults = unnamed_controls(b.panel) + hidden_label_texts(b.panel);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  }
}

// A label whose text changes as the user works exposes its current text:
// each case brings a panel to the state that changes the label, then every
// label of the panel is checked.
TEST_F(PanelLayoutTest, LabelsWhoseTextChangesExposeTheirCurrentText) {
  const QSize content = content_size({1280, 720});
  const auto click = [](BasePanel* p, const char* button) {
    find_child<QPushButton>(p, QLatin1String(button))->click();
  };
  const struct {
    const char* what;
    const char* panel;
    const char* label;
    std::function<void(BasePanel*)> change;
    QString shown;  // how the label's text starts then
  } cases[] = {
      {"the month's rate", "MedicationPanel", "adh_rate", [&](BasePanel* p) { click(p, "btn_show_rate"); },
       QStringLiteral("本月暂无打卡记录")},
      {"the portal's preview of a missing file", "PatientPortalPanel", "photo_preview",
       [](BasePanel* p) {
         for (const QString& f : QDir(store::image_dir()).entryList(QDir::Files))
           ASSERT_TRUE(QFile::remove(QDir(store::image_dir()).filePath(f)));
         p->refresh();
       },
       QStringLiteral("图像文件缺失：\n")},
      {"the portal's preview without photos", "PatientPortalPanel", "photo_preview",
       [](BasePanel* p) {
         store::execute(QStringLiteral("DELETE FROM images"));
         p->refresh();
       },
       QStringLiteral("暂无影像记录（请到院复查由医生归档）")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = build(QLatin1String(c.panel), content);
    c.change(b.panel);
    QApplication::processEvents();
    EXPECT_TRUE(find_child<QLabel>(b.panel, QLatin1String(c.label))->text().startsWith(c.shown));
    const QStringList faults = hidden_label_texts(b.panel);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  }
}

TEST(PanelChecks, FindControlsThatAreCutUnnamedOrOverlapping) {
  // The checks themselves: a frame with one fault of each kind.
  QWidget page;
  page.resize(300, 200);
  auto* wide = new QLineEdit(QStringLiteral("M20261220215714"), &page);
  wide->setGeometry(10, 10, 60, 24);
  auto* beyond = new QPushButton(QStringLiteral("保存"), &page);
  beyond->setGeometry(260, 40, 80, 28);
  auto* card_a = new QFrame(&page);
  card_a->setProperty("ui", QStringLiteral("card"));
  card_a->setGeometry(0, 80, 160, 100);
  auto* card_b = new QFrame(&page);
  card_b->setProperty("ui", QStringLiteral("card"));
  card_b->setGeometry(150, 80, 150, 100);  // under card A and narrower
  auto* combo = new QComboBox(&page);
  combo->addItem(QStringLiteral("未做"));
  combo->setAccessibleName(QStringLiteral("拉发试验"));
  combo->setGeometry(180, 10, 100, 24);
  page.show();
  QApplication::processEvents();
  const QStringList faults = layout_faults(&page);
  EXPECT_TRUE(faults.filter(QStringLiteral("cuts \"M20261220215714\"")).size() == 1) << faults.join('\n').toStdString();
  EXPECT_TRUE(faults.filter(QStringLiteral("\"保存\" spans")).size() == 1) << faults.join('\n').toStdString();
  EXPECT_TRUE(faults.filter(QStringLiteral("cards overlap")).size() == 1) << faults.join('\n').toStdString();
  EXPECT_TRUE(faults.filter(QStringLiteral("differ in width")).size() == 1) << faults.join('\n').toStdString();
  // A drop-down with a name but no label is not announced by its label;
  // an entry with neither is not announced at all.
  const QStringList unnamed = unnamed_controls(&page);
  EXPECT_TRUE(unnamed.filter(QStringLiteral("drop-down without a label relation")).size() == 1);
  EXPECT_TRUE(unnamed.filter(QStringLiteral("QLineEdit: no name and no label relation")).size() == 1)
      << unnamed.join('\n').toStdString();
  auto* caption = new QLabel(QStringLiteral("拉发试验"), &page);
  caption->setBuddy(combo);
  EXPECT_TRUE(unnamed_controls(&page).filter(QStringLiteral("QComboBox")).isEmpty());
}
