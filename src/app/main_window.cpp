#include "app/main_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/patient_chooser.h"
#include "core/archive/patient_search.h"
#include "core/corrections/record_corrections.h"
#include "core/dictionary/dictionary_store.h"
#include "core/store/backup.h"
#include "core/store/clock.h"
#include "core/users/roles.h"
#include "gui/log/log_viewer.h"
#include "gui/pictures/picture.h"
#include "gui/shell/base_panel.h"
#include "gui/shell/patient_picker.h"

#include "app/panel_factory.h"
#include "core/store/oplog.h"
#include "core/store/paths.h"
#include "core/store/settings.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/timeline/timeline_window.h"
#include "gui/users/change_password_dialog.h"
#include "version.h"

const std::vector<NavRow> NAV_DEF = {
    {QStringLiteral("建档"), QStringLiteral("archive"), QStringLiteral("PatientArchivePanel"), QStringLiteral("📋")},
    {QStringLiteral("毛发检测"), QStringLiteral("detection"), QStringLiteral("DetectionPanel"), QStringLiteral("🔬")},
    {QStringLiteral("诊疗方案"), QStringLiteral("plan"), QStringLiteral("TreatmentPlanPanel"), QStringLiteral("💊")},
    {QStringLiteral("随访管理"), QStringLiteral("followup"), QStringLiteral("FollowupPanel"), QStringLiteral("📅")},
    {QStringLiteral("疗效评估"), QStringLiteral("efficacy"), QStringLiteral("EfficacyPanel"), QStringLiteral("📈")},
    {QStringLiteral("用药依从"), QStringLiteral("medication"), QStringLiteral("MedicationPanel"),
     QStringLiteral("🧪")},
    {QStringLiteral("患者端"), QStringLiteral("patient"), QStringLiteral("PatientPortalPanel"), QStringLiteral("📱")},
    {QStringLiteral("皮肤镜知识"), QStringLiteral("knowledge"), QStringLiteral("DermoscopyKnowledgePanel"),
     QStringLiteral("📚")},
};

namespace {

const QString DICT_PANEL = QStringLiteral("字典管理");
// How long the building of the hidden panels waits for the decoding to end.
constexpr int HIDDEN_PANEL_RETRY_MS = 10;
const QString USER_PANEL = QStringLiteral("用户管理");
const QString VOIDED_PANEL = QStringLiteral("作废记录");

// Whether the named panel's forms belong to the current patient, so that a
// change of patient would drop what was typed into them.
bool holds_patient_forms(const QString& name) {
  return name != DICT_PANEL && name != USER_PANEL && name != VOIDED_PANEL && name != QLatin1String("皮肤镜知识");
}

QString nav_style(bool active) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; text-align: left; padding: 11px 18px; }"
             "QPushButton:pressed { background: %3; color: white; }")
      .arg(QLatin1String(active ? ui::SIDE_ACT : ui::SIDE_BG),
           active ? QStringLiteral("white") : QLatin1String(ui::SIDE_TXT), QLatin1String(ui::SIDE_BG2));
}

}  // namespace

QString nav_caption(const NavRow& row) {
  return row.key == QLatin1String("patient") ? row.label + QStringLiteral("（演示）") : row.label;
}

std::vector<NavRow> permitted_rows(const QString& role) {
  std::vector<NavRow> out;
  for (const NavRow& r : NAV_DEF)
    if (r.key == QLatin1String("knowledge") || has_perm(role, r.key)) out.push_back(r);
  return out;
}

QSize main_geometry(int sw, int sh) {
  return {std::max(std::min(int(sw * 0.96), sw - 40), 1024), std::max(std::min(int(sh * 0.92), sh - 100), 680)};
}

MainWindow::MainWindow(AppState& app, Shown shown) : app_(app) {
  app_.main_win = this;
  connect(&app_, &AppState::patient_changed, this, &MainWindow::sync_patient);
  connect(&app_, &AppState::panel_requested, this, ui::guarded([this](const QString& name) { show_panel(name); }));
  app_.may_leave_patient = [this] { return may_leave_patient(); };
  setObjectName(QStringLiteral("main_window"));
  setWindowTitle(QStringLiteral("Folivra"));
  setStyleSheet(QStringLiteral("QMainWindow { background: %1; }").arg(QLatin1String(ui::BG)));
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const QSize size = main_geometry(screen.width(), screen.height());
  setMinimumSize(1024, 680);
  ui::center_window(this, size.width(), size.height());

  const QString role = app_.user ? app_.user->text(QStringLiteral("role")) : QString();
  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(build_sidebar(role));
  build_menus(role);

  auto* right = new QWidget(central);
  right->setObjectName(QStringLiteral("main_right"));
  right->setAttribute(Qt::WA_StyledBackground);
  right->setStyleSheet(QStringLiteral("#main_right { background: %1; }").arg(QLatin1String(ui::BG)));
  auto* col = new QVBoxLayout(right);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(build_top_bar(right));
  col->addWidget(build_remote_bar(right));
  content_ = new QStackedWidget(right);
  content_->setObjectName(QStringLiteral("content"));
  content_->setContentsMargins(6, 6, 6, 6);
  col->addWidget(content_, 1);
  row->addWidget(right, 1);
  setCentralWidget(central);
  // Before the panels are built with the newest patient current. It shows
  // the current patient only: the whole list is read when it is opened (or
  // stepped through by key), so that a login reads the patient list once,
  // in the archive.
  show_current_patient();

  const auto builder = [this](const QString& cls) {
    return [this, cls](QWidget* c) { return build_panel(cls, c, app_); };
  };
  for (const NavRow& r : permitted_rows(role)) add_panel(r.label, builder(r.panel));
  if (has_perm(role, QStringLiteral("dict"))) add_panel(DICT_PANEL, builder(QStringLiteral("DictionaryPanel")));
  if (role == QLatin1String("super_admin")) add_panel(USER_PANEL, builder(QStringLiteral("UserManagementPanel")));
  if (corrections::may_restore(app_.user)) add_panel(VOIDED_PANEL, builder(QStringLiteral("VoidedRecordsPanel")));
  // Only the first panel is built before the window appears; the others
  // follow one per turn of the event loop once it is on screen and its
  // pictures are decoded (or at once when the user asks for one first), so
  // that a login never waits for pages nobody looks at yet.
  if (!panels_.empty()) show_panel(panels_.front().name);
  if (BasePanel* first = active_panel(); first && shown == Shown::Later)
    ui::guarded([first] { first->prefetch_first_screen(); })();

  // On a server, what the other workstations commit reaches this screen.
  changes_ = new store::ChangeFeed(this);
  connect(changes_, &store::ChangeFeed::changed, this,
          ui::guarded([this](const QList<store::Change>& c) { show_remote_changes(c); }));
  // Changes may have been missed while the server was away: the shown
  // panel is read again as if it had been changed.
  connect(changes_, &store::ChangeFeed::resumed, this, ui::guarded([this] { reload_after_outage(); }));
  if (shown == Shown::AtOnce) {
    reveal();
    return;
  }
  // Styled while hidden, so that showing it costs only its layout and paint.
  ensurePolished();
}

void MainWindow::reveal() {
  // Maximised as it is mapped: laid out and painted once, at its size.
  showMaximized();
  raise();
  activateWindow();
  ui::when_on_screen(this, [this] { build_next_hidden(); });
}

QWidget* MainWindow::build_sidebar(const QString& role) {
  auto* side = new QFrame(this);
  side->setObjectName(QStringLiteral("sidebar"));
  side->setFixedWidth(212);
  side->setStyleSheet(QStringLiteral("#sidebar { background: %1; }").arg(QLatin1String(ui::SIDE_BG)));
  auto* col = new QVBoxLayout(side);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* brand = new QWidget(side);
  brand->setFixedHeight(58);
  auto* b = new QHBoxLayout(brand);
  b->setContentsMargins(16, 0, 0, 0);
  b->setSpacing(8);
  b->addWidget(ui::bar(brand, ui::PRIMARY, 4, 18));
  b->addWidget(ui::text_label(brand, QStringLiteral("Folivra"), ui::font(13, true), "#FFFFFF"));
  b->addStretch(1);
  col->addWidget(brand);
  auto* line = new QFrame(side);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(ui::SIDE_BG2)));
  col->addWidget(line);

  for (const NavRow& r : permitted_rows(role)) {
    const QString name = r.label;
    auto* btn = new QPushButton(QStringLiteral("  %1  %2").arg(r.icon, nav_caption(r)), side);
    btn->setObjectName(QStringLiteral("nav_") + r.key);
    btn->setAccessibleName(nav_caption(r));
    btn->setFlat(true);
    btn->setFont(ui::font(11));
    btn->setStyleSheet(nav_style(false));
    btn->setCursor(Qt::PointingHandCursor);
    connect(btn, &QPushButton::clicked, this, ui::guarded([this, name] { show_panel(name); }));
    nav_buttons_.insert(name, btn);
    col->addWidget(btn);
  }
  col->addStretch(1);
  QLabel* footer = ui::text_label(side, QStringLiteral("当前：") + role_label(role), ui::font(9), ui::SIDE_TXT);
  footer->setContentsMargins(18, 10, 18, 10);
  footer->setObjectName(QStringLiteral("sidebar_footer"));
  col->addWidget(footer);
  return side;
}

void MainWindow::build_menus(const QString& role) {
  QMenuBar* mb = menuBar();
  mb->setFont(ui::font(10));
  auto add = [this](QMenu* m, const QString& text, std::function<void()> f) {
    QAction* a = m->addAction(text);
    connect(a, &QAction::triggered, this, ui::guarded(std::move(f)));
  };
  auto show_fn = [this](const QString& name) { return [this, name] { show_panel(name); }; };
  auto menu = [mb](const QString& title) {
    QMenu* m = mb->addMenu(title);
    m->setFont(ui::font(10));
    return m;
  };

  QMenu* sys = menu(QStringLiteral("系统"));
  if (role == QLatin1String("super_admin")) add(sys, QStringLiteral("👤 用户管理"), show_fn(USER_PANEL));
  if (corrections::may_restore(app_.user)) add(sys, QStringLiteral("作废记录恢复"), show_fn(VOIDED_PANEL));
  add(sys, QStringLiteral("修改密码…"), [this] { change_password(); });
  QMenu* pat = menu(QStringLiteral("患者"));
  add(pat, QStringLiteral("新建患者档案"), show_fn(QStringLiteral("建档")));
  add(pat, QStringLiteral("刷新患者列表"), [this] { refresh_patient_cb(); });
  pat->addSeparator();
  add(pat, QStringLiteral("切换患者…"), [this] { choose_patient(); });
  add(pat, QStringLiteral("病程时间轴…"), [this] { open_timeline(app_, this); });

  std::vector<NavRow> work;
  for (const NavRow& r : permitted_rows(role))
    if (r.key != QLatin1String("knowledge")) work.push_back(r);
  if (!work.empty()) {
    QMenu* desk = menu(QStringLiteral("医生工作台"));
    for (const NavRow& r : work) add(desk, r.icon + QStringLiteral(" ") + nav_caption(r), show_fn(r.label));
  }
  QMenu* derm = menu(QStringLiteral("皮肤镜"));
  add(derm, QStringLiteral("📚 皮肤镜知识"), show_fn(QStringLiteral("皮肤镜知识")));
  if (has_perm(role, QStringLiteral("dict"))) {
    QAction* dict = mb->addAction(QStringLiteral("🗂️ 字典管理"));
    connect(dict, &QAction::triggered, this, ui::guarded(show_fn(DICT_PANEL)));
  }
  QMenu* tools = menu(QStringLiteral("工具"));
  add(tools, QStringLiteral("操作日志查看"), [this] { open_logs(); });
  add(tools, QStringLiteral("数据备份"), [this] { backup_data(); });
  QMenu* help = menu(QStringLiteral("帮助"));
  add(help, QStringLiteral("🌐 访问官网"), [this] { open_website(); });
  help->addSeparator();
  add(help, QStringLiteral("使用说明"), [this] { show_help(); });
  add(help, QStringLiteral("关于系统"), [this] { show_about(); });
}

QWidget* MainWindow::build_top_bar(QWidget* parent) {
  auto* top = new QFrame(parent);
  top->setObjectName(QStringLiteral("top_bar"));
  top->setFixedHeight(56);
  top->setStyleSheet(QStringLiteral("#top_bar { background: %1; }").arg(QLatin1String(ui::SURF)));
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(16, 0, 8, 0);
  row->setSpacing(0);
  row->addWidget(ui::bar(top, ui::PRIMARY, 4, 20));
  row->addSpacing(8 + 24);
  QLabel* cap = ui::text_label(top, QStringLiteral("当前患者："), ui::font(10), ui::MUTED);
  row->addWidget(cap);
  row->addSpacing(4);
  patient_picker_ = new PatientPicker(top);
  patient_picker_->setObjectName(QStringLiteral("patient_picker"));
  patient_picker_->setFont(ui::font(10));
  patient_picker_->setMinimumWidth(patient_picker_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 26);
  ui::labelled(cap, patient_picker_)->setObjectName(QStringLiteral("patient_caption"));
  patient_picker_->setAccessibleName(QStringLiteral("当前患者"));
  patient_picker_->on_choice = [this](qint64 id) {
    if (!app_.choose_patient(id)) return false;
    show_panel(active_);
    return true;
  };
  row->addWidget(patient_picker_);
  row->addSpacing(8);
  patient_detail_ = ui::text_label(top, QString(), ui::font(10), ui::TEXT);
  patient_detail_->setObjectName(QStringLiteral("patient_detail"));
  row->addWidget(patient_detail_);
  row->addStretch(1);

  btn_exit_ = ui::btn_ghost(top, QStringLiteral("退出系统"), [this] { on_exit(); });
  btn_exit_->setObjectName(QStringLiteral("btn_exit"));
  row->addWidget(btn_exit_);
  row->addSpacing(10);
  const QString role = app_.user ? app_.user->text(QStringLiteral("role")) : QString();
  QLabel* role_l = ui::text_label(top, QStringLiteral("(%1)").arg(role_label(role)), ui::font(9), ui::MUTED);
  role_l->setObjectName(QStringLiteral("top_role"));
  row->addWidget(role_l);
  row->addSpacing(12);
  QLabel* name_l = ui::text_label(top, app_.user ? app_.user->text(QStringLiteral("name")) : QString(),
                                  ui::font(10, true), ui::TEXT);
  name_l->setObjectName(QStringLiteral("top_name"));
  row->addWidget(name_l);
  return top;
}

void MainWindow::add_panel(const QString& name, std::function<BasePanel*(QWidget*)> build) {
  auto* container = new QFrame(content_);
  container->setObjectName(QStringLiteral("container_") + name);
  auto* lay = new QVBoxLayout(container);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  content_->addWidget(container);
  panels_.push_back({name, container, nullptr, std::move(build)});
}

void MainWindow::build_slot(PanelSlot& slot) {
  if (!slot.build) return;
  const auto build = std::move(slot.build);
  slot.build = nullptr;
  try {
    slot.panel = build(slot.container);
  } catch (const std::exception& e) {
    QLabel* l =
        ui::notice(slot.container, QStringLiteral("该模块不可用：") + QString::fromUtf8(e.what()), Qt::AlignHCenter);
    l->setObjectName(QStringLiteral("panel_error"));
    qobject_cast<QBoxLayout*>(slot.container->layout())->addStretch(1);
  }
}

MainWindow::~MainWindow() { app_.may_leave_patient = nullptr; }

void MainWindow::build_next_hidden() {
  // Not while the shown page's pictures are being decoded or are still to
  // be shown (the first screen's thumbnails, some decoded before the window
  // was shown): each would wait on the GUI thread behind the construction.
  const BasePanel* shown = active_panel();
  if (pictures::decode_pool().activeThreadCount() > 0 || (shown && shown->still_loading())) {
    QTimer::singleShot(HIDDEN_PANEL_RETRY_MS, this, [this] { build_next_hidden(); });
    return;
  }
  if (!std::exchange(first_screen_told_, true)) Q_EMIT first_screen_shown();
  const auto it = std::find_if(panels_.begin(), panels_.end(), [](const PanelSlot& s) { return bool(s.build); });
  if (it == panels_.end()) return;
  build_slot(*it);
  QTimer::singleShot(0, this, [this] { build_next_hidden(); });
}

QWidget* MainWindow::build_remote_bar(QWidget* parent) {
  remote_bar_ = new QFrame(parent);
  remote_bar_->setObjectName(QStringLiteral("remote_change_bar"));
  remote_bar_->setAttribute(Qt::WA_StyledBackground);
  remote_bar_->setStyleSheet(QStringLiteral("#remote_change_bar { background: %1; border-bottom: 1px solid %2; }")
                                 .arg(QStringLiteral("#FEF5E7"), QLatin1String(ui::WARNING)));
  auto* row = new QHBoxLayout(remote_bar_);
  row->setContentsMargins(16, 6, 16, 6);
  row->setSpacing(10);
  QLabel* text = ui::text_label(remote_bar_, QStringLiteral("其他工作站已更新此患者的记录"), ui::font(10), ui::TEXT);
  text->setObjectName(QStringLiteral("remote_change_text"));
  row->addWidget(text);
  row->addStretch(1);
  QPushButton* reload = ui::btn_primary(remote_bar_, QStringLiteral("重新载入"), [this] { reload_remote_changes(); });
  reload->setObjectName(QStringLiteral("btn_reload_remote"));
  reload->setAccessibleName(reload->text());
  row->addWidget(reload);
  remote_bar_->hide();
  return remote_bar_;
}

BasePanel* MainWindow::active_panel() const {
  const auto it = std::find_if(panels_.begin(), panels_.end(), [&](const PanelSlot& s) { return s.name == active_; });
  return it == panels_.end() ? nullptr : it->panel;
}

void MainWindow::show_remote_changes(const QList<store::Change>& changes) {
  const PatientId current = app_.current_patient_id();
  const auto names_current = [&](const store::Change& c) {
    return c.table == QLatin1String("patients") && current && c.patient_id == current;
  };
  // A renamed patient is shown renamed; a deleted one stays in the bar, so
  // that the next save says the patient is gone instead of writing to
  // another one.
  if (std::any_of(changes.begin(), changes.end(), names_current)) {
    if (std::optional<archive::PatientEntry> p = archive::patient_entry(*current)) show_patient_entry(p);
  }
  BasePanel* panel = active_panel();
  // Another workstation's dictionary is taken in at once, unless the shown
  // panel holds typing that the new tables could misplace (an entry of a
  // list known by its position): then it comes when a panel is next shown,
  // or with the refusal of that typing's save.
  const auto of_dictionary = [](const store::Change& c) {
    return c.table == QLatin1String(dict_store::VERSIONS_TABLE);
  };
  if (std::any_of(changes.begin(), changes.end(), of_dictionary) && !(panel && panel->holds_unsaved_typing()))
    dict_store::take_newer_version();
  if (!panel) return;
  const auto shown = [panel](const store::Change& c) { return panel->shows_change(c); };
  if (std::none_of(changes.begin(), changes.end(), shown)) return;
  if (panel->holds_unsaved_edits()) {
    // Only the current patient's records make the bar; another list waits
    // until the panel is next shown, so that nothing unsaved is lost to it.
    const auto of_current = [&](const store::Change& c) { return current && c.patient_id == current && shown(c); };
    if (std::any_of(changes.begin(), changes.end(), of_current)) remote_bar_->show();
    return;
  }
  panel->reload_changes();
  panel->mark_loaded();
}

void MainWindow::reload_after_outage() {
  BasePanel* panel = active_panel();
  if (!panel) return;
  if (panel->holds_unsaved_edits()) {
    remote_bar_->show();
    return;
  }
  panel->reload_changes();
  panel->mark_loaded();
}

void MainWindow::reload_remote_changes() {
  remote_bar_->hide();
  if (BasePanel* panel = active_panel()) {
    panel->forget_typing();
    panel->reload_changes();
    panel->mark_loaded();
  }
}

void MainWindow::show_panel(const QString& name) {
  const auto it = std::find_if(panels_.begin(), panels_.end(), [&](const PanelSlot& s) { return s.name == name; });
  if (it == panels_.end()) return;
  // The panel is read afresh, so a bar about the one shown before is gone.
  remote_bar_->hide();
  build_slot(*it);
  content_->setCurrentWidget(it->container);
  active_ = name;
  for (auto b = nav_buttons_.begin(); b != nav_buttons_.end(); ++b)
    b.value()->setStyleSheet(nav_style(b.key() == name));
  if (it->container->layout()) it->container->layout()->activate();
  // A panel that cannot refresh stays as far as it got; the error goes to
  // standard error like that of any handler. On the server, a dictionary
  // another workstation saved is taken in first, so that the panel shows it.
  ui::guarded([] { dict_store::take_newer_version(); })();
  if (it->panel)
    ui::guarded([panel = it->panel] {
      panel->refresh();
      panel->mark_loaded();
    })();
}

void MainWindow::refresh_patient_cb() { show_current_patient(); }

void MainWindow::show_current_patient() {
  std::optional<archive::PatientEntry> p;
  if (const PatientId id = app_.current_patient_id()) p = archive::patient_entry(*id);
  // The current patient gone (or none yet): the newest becomes current.
  if (!p) p = archive::newest_patient();
  if (!p) return;  // no patients: nothing to show, no current patient
  if (app_.current_patient_id() != p->id) {
    const QScopedValueRollback own(own_write_, true);
    app_.set_patient(p->id);
  }
  show_patient_entry(p);
}

void MainWindow::show_patient_entry(const std::optional<archive::PatientEntry>& p) {
  if (!p) return;
  patient_picker_->show_current(p);
  // Name and case number in the field, gender and age beside it; the field
  // as wide as the label, so that it is whole at every size.
  const int label_w = patient_picker_->fontMetrics().horizontalAdvance(archive::bar_label(*p)) + 24;
  patient_picker_->setMinimumWidth(
      std::max(patient_picker_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 26, label_w));
  patient_detail_->setText(archive::gender_age(*p, store::current_time().date().year()));
}

// The top bar shows the patient made current elsewhere (the archive's list,
// its saves and deletions). With none current ("新建患者", the last patient
// deleted) it keeps what it shows.
void MainWindow::sync_patient(PatientId pid) {
  remote_bar_->hide();  // it spoke of the patient before
  if (own_write_ || !pid) return;
  show_current_patient();
}

bool MainWindow::may_leave_patient() {
  QStringList typed;
  for (const PanelSlot& slot : panels_)
    if (slot.panel && holds_patient_forms(slot.name) && slot.panel->holds_unsaved_typing()) typed << slot.name;
  if (typed.isEmpty()) return true;
  if (!ui::confirm(QStringLiteral("切换患者"),
                   QStringLiteral("「%1」中有尚未保存的输入，切换患者后将不再保留。\n确定切换患者？")
                       .arg(typed.join(QStringLiteral("」「"))),
                   this))
    return false;
  for (const PanelSlot& slot : panels_)
    if (slot.panel && typed.contains(slot.name)) slot.panel->forget_typing();
  return true;
}

void MainWindow::choose_patient() {
  const auto index = archive::PatientIndex::shared();
  if (index->size() == 0) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("暂无患者档案"), this);
    return;
  }
  PatientChooser dlg(index, this);
  if (dlg.exec() == QDialog::Accepted && dlg.chosen() && app_.choose_patient(*dlg.chosen())) show_panel(active_);
}

void MainWindow::change_password() {
  if (!app_.user) return;
  ChangePasswordDialog dlg(*app_.user, this);
  dlg.exec();
}

void MainWindow::open_logs() { new LogViewer(this); }

void MainWindow::backup_data() {
  const BackupResult r = backup_database();
  if (r.outcome == BackupResult::NoDatabase) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("数据库文件不存在"), this);
  } else if (r.outcome == BackupResult::Failed) {
    ui::warn(QStringLiteral("备份失败"),
             QStringLiteral("数据库未能备份到文件夹 %1。\n系统提示：%2")
                 .arg(QDir::toNativeSeparators(store::backup_dir()), r.error),
             this);
  } else {
    store::log_action(app_.user, QStringLiteral("数据备份"), QStringLiteral("系统"), r.path);
    ui::info(QStringLiteral("备份成功"), QStringLiteral("已备份至：\n") + r.path, this);
  }
}

void MainWindow::open_website() {
  const QString url = store::website_url();
  if (!QDesktopServices::openUrl(QUrl(url)))
    ui::error(QStringLiteral("打开失败"),
              QStringLiteral("无法打开官网 %1\n错误：%2").arg(url, QStringLiteral("系统浏览器无法启动")), this);
}

void MainWindow::show_help() {
  ui::info(QStringLiteral("使用说明"),
           QStringLiteral("【Folivra 使用说明】\n\n"
                          "1. 左侧导航或顶部菜单栏（医生工作台 / 皮肤镜）切换工作台页面。\n"
                          "2. 顶部下拉框或「患者」菜单可切换当前管理患者；所有操作针对当前患者。\n"
                          "3. 建档：维护患者一人一档（基础 / 病因 / 分型 / 影像）。\n"
                          "4. 毛发检测：录入皮肤镜征象并自动评估活动度、瘢痕倾向与疑似病种。\n"
                          "5. 诊疗方案 / 随访 / 疗效 / 用药：按大纲章节进行全程慢病管理。\n"
                          "6. 皮肤镜知识：查阅专家共识征象与疾病特征谱。\n"
                          "7. 用户管理（仅超级管理员）：在「系统」菜单下维护账号、姓名、密码、角色与科室。\n\n"
                          "详细文档见 README.md。"),
           this);
}

void MainWindow::show_about() {
  ui::info(QStringLiteral("关于系统"),
           QStringLiteral("Folivra（本地桌面版）\n版本：%1\n依据：《Folivra整体建设大纲》\n"
                          "及《毛发疾病皮肤镜诊断专家共识》\n\n技术支持 %2")
               .arg(QLatin1String(FOLIVRA_VERSION), store::website_url()),
           this);
}

void MainWindow::on_exit() {
  if (app_.user) store::log_action(app_.user, QStringLiteral("退出系统"), QStringLiteral("系统"));
  app_.exit_process();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  on_exit();
}
