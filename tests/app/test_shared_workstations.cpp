// What two workstations on one server share besides the records: case
// numbers handed out at once, and the dictionary.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDateTime>
#include <QTabWidget>
#include <QTreeView>

#include <nlohmann/json.hpp>

#include "core/store/clock.h"
#include "core/store/db.h"
#include "support/workstation.h"

namespace {

using nlohmann::json;

// Fixes the workstation's clock at a second (ISO 8601), as two desks whose
// clicks fall into the same second see it.
const bool clock_command =
    add_workstation_command(QStringLiteral("fix_clock"), [](WorkstationContext&, const QStringList& args) -> json {
      const QDateTime at = QDateTime::fromString(args.value(0), Qt::ISODate);
      if (!at.isValid()) throw std::invalid_argument("not a time");
      store::set_fixed_time(at);
      return true;
    });

// The items a drop-down offers, in order.
const bool items_command =
    add_workstation_command(QStringLiteral("combo_items"), [](WorkstationContext& c, const QStringList& args) -> json {
      auto* combo = qobject_cast<QComboBox*>(c.widget(args.value(0)));
      if (!combo) throw std::invalid_argument("not a drop-down");
      json out = json::array();
      for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
      return out;
    });

// Chooses the tab whose page has that objectName, as a click on its title does.
const bool tab_command =
    add_workstation_command(QStringLiteral("tab"), [](WorkstationContext& c, const QStringList& args) -> json {
      QWidget* page = c.widget(args.value(0));
      for (QWidget* up = page->parentWidget(); up; up = up->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
          tabs->setCurrentWidget(page);
          return true;
        }
      throw std::invalid_argument("not a tab page");
    });

// The first column of a dictionary tab's list ("tab_medication"), top to bottom.
const bool tab_list_command =
    add_workstation_command(QStringLiteral("tab_list"), [](WorkstationContext& c, const QStringList& args) -> json {
      auto* list = c.widget(args.value(0))->findChild<QTreeView*>(QStringLiteral("list"));
      if (!list) throw std::invalid_argument("no list on this tab");
      json out = json::array();
      for (int r = 0; r < list->model()->rowCount(); ++r)
        out.push_back(list->model()->index(r, 0).data().toString().toStdString());
      return out;
    });

bool lists(Workstation& w, const char* tab, const char* entry) {
  const json rows = w.send(QStringLiteral("tab_list"), {QString::fromLatin1(tab)});
  return std::find(rows.begin(), rows.end(), json(entry)) != rows.end();
}

// Adds a medication in the dictionary editor's medication tab.
void add_medication(Workstation& w, const QString& name) {
  w.send(QStringLiteral("tab"), {QStringLiteral("tab_medication")});
  w.answer(name);
  w.click(QStringLiteral("btn_add_medication"));
}

bool offers(Workstation& w, const char* combo, const char* item) {
  const json items = w.send(QStringLiteral("combo_items"), {QString::fromLatin1(combo)});
  return std::find(items.begin(), items.end(), json(item)) != items.end();
}

// The boxes shown since the last look, prompts left out.
std::vector<ui::DialogCall> boxes(Workstation& w) {
  std::vector<ui::DialogCall> out;
  for (const ui::DialogCall& d : w.dialogs())
    if (d.kind != QStringLiteral("text")) out.push_back(d);
  return out;
}

QStringList newest_medications() {
  const store::Records r =
      store::query(QStringLiteral("SELECT content FROM dictionary_versions ORDER BY version DESC LIMIT 1"));
  QStringList out;
  if (r.empty()) return out;
  const json newest = json::parse(r.front().text("content").toStdString());
  for (const json& m : newest["medications"]) out << QString::fromStdString(m.get<std::string>());
  return out;
}

using SharedWorkstations = TwoWorkstations;

// Both desks open a new record in the same second and so propose the same
// case number; both saves succeed, the second with the next free number,
// and nobody is shown an error.
TEST_F(SharedWorkstations, DesksRegisteringInTheSameSecondGetDistinctCaseNumbers) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  for (Workstation* w : {a.get(), b.get()}) {
    w->send(QStringLiteral("fix_clock"), {QStringLiteral("2026-01-05T09:00:00")});
    w->show_panel(QStringLiteral("建档"));
    w->click(QStringLiteral("btn_new_patient"));
    w->dialogs();
  }
  ASSERT_EQ(a->text(QStringLiteral("base_patient_no")), QStringLiteral("M20260105090000"));
  ASSERT_EQ(b->text(QStringLiteral("base_patient_no")), QStringLiteral("M20260105090000"));
  a->type(QStringLiteral("base_name"), QStringLiteral("郑六"));
  b->type(QStringLiteral("base_name"), QStringLiteral("王七"));
  a->click(QStringLiteral("btn_save_base"));
  b->click(QStringLiteral("btn_save_base"));
  for (Workstation* w : {a.get(), b.get()}) {
    const std::vector<ui::DialogCall> shown = boxes(*w);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, QStringLiteral("info"));
    EXPECT_EQ(shown[0].text, QStringLiteral("基础档案已保存"));
  }
  QStringList stored;
  for (const store::Record& r : store::query(QStringLiteral("SELECT name, patient_no FROM patients ORDER BY id")))
    stored << r.text("name") + r.text("patient_no");
  EXPECT_EQ(stored, (QStringList{"郑六M20260105090000", "王七M20260105090001"}));
  EXPECT_EQ(b->text(QStringLiteral("base_patient_no")), QStringLiteral("M20260105090001"));  // shown as stored
}

// A medication added at one desk is offered at the other the next time it
// shows a panel; an edit a desk then makes on the version it held before is
// refused, and it is shown the newer one.
TEST_F(SharedWorkstations, ADictionaryEditReachesTheOtherDeskWhenItShowsAPanel) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  a->show_panel(QStringLiteral("字典管理"));
  b->show_panel(QStringLiteral("用药依从"));
  ASSERT_FALSE(offers(*b, "med_name", "共享新药"));
  add_medication(*a, QStringLiteral("共享新药"));
  const std::vector<ui::DialogCall> saved = boxes(*a);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].title, QStringLiteral("已保存"));

  b->show_panel(QStringLiteral("建档"));
  b->show_panel(QStringLiteral("用药依从"));
  EXPECT_TRUE(offers(*b, "med_name", "共享新药"));

  // B, up to date now, adds its own while A is typing (so that A does not
  // take the new version in under its typing) and still holds the version
  // before it.
  a->send(QStringLiteral("tab"), {QStringLiteral("tab_medication")});
  a->type(QStringLiteral("name_entry"), QStringLiteral("半截输入"));
  ASSERT_TRUE(a->holds_unsaved_typing());
  b->show_panel(QStringLiteral("字典管理"));
  add_medication(*b, QStringLiteral("乙站新药"));
  ASSERT_EQ(boxes(*b).size(), 1u);
  add_medication(*a, QStringLiteral("甲站第二药"));
  const std::vector<ui::DialogCall> refused = boxes(*a);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].kind, QStringLiteral("warn"));
  EXPECT_EQ(refused[0].text, QStringLiteral("字典已被其他工作站修改，已重新载入，请重做本次修改"));
  const QStringList kept = newest_medications();
  EXPECT_EQ(kept.mid(kept.size() - 2), (QStringList{"共享新药", "乙站新药"}));
  a->show_panel(QStringLiteral("用药依从"));
  EXPECT_TRUE(offers(*a, "med_name", "乙站新药"));
  EXPECT_FALSE(offers(*a, "med_name", "甲站第二药"));
}

// The editor open at the other desk, untouched, shows the new entry without
// being asked, as soon as the server announces the save.
TEST_F(SharedWorkstations, TheOtherDesksOpenEditorShowsADictionaryEditAtOnce) {
  ASSERT_TRUE(a && b && a->running() && b->running());
  a->show_panel(QStringLiteral("字典管理"));
  b->show_panel(QStringLiteral("字典管理"));
  ASSERT_FALSE(lists(*b, "tab_medication", "实时新药"));
  add_medication(*a, QStringLiteral("实时新药"));
  EXPECT_TRUE(Workstation::wait_until([&] { return lists(*b, "tab_medication", "实时新药"); }));
  // And B's next edit stands on it.
  add_medication(*b, QStringLiteral("乙站新药"));
  const std::vector<ui::DialogCall> saved = boxes(*b);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].title, QStringLiteral("已保存"));
  const QStringList kept = newest_medications();
  EXPECT_EQ(kept.mid(kept.size() - 2), (QStringList{"实时新药", "乙站新药"}));
}

}  // namespace
