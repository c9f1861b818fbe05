/*
 * Builds the patient archive page, a searchable patient list beside a scrolling page of three
 * forms, the image gallery and two history tables, and moves data between these widgets and the
 * archive functions. The current patient is held by the application state and read through pid().
 * A row chosen in the list goes through on_select(), which has the state accept the patient before
 * forms, gallery and history are loaded. The three saves go back through db_write(). The widget
 * lists base_, eti_ and dx_ run parallel to the field tables at the top, so one index serves both.
 */
#include "gui/archive/patient_archive_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/archive/archive_logic.h"
#include "core/archive/patient_records.h"
#include "core/followup/followup_logic.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/oplog.h"
#include "gui/archive/gallery_view.h"
#include "gui/archive/patient_list_model.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/fit_tree_view.h"
#include "gui/kit/flow_layout.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/status_colors.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/picture.h"
#include "gui/timeline/timeline_window.h"

namespace {

// The label is UTF-8 and is decoded with fromUtf8(); the column is plain ASCII and serves both as
// the record key and as the tail of the widget's object name.
struct Field {
  const char* label;
  const char* column;
};

// The order is a contract: build_forms() appends one line edit per entry to base_, fill_forms()
// reads column i into base_[i], and save_base() passes the texts on by position as v[0] to v[8].
// The phone, for instance, is entry 4 and leaves as v[4]. A field added or moved here needs the
// same change in save_base().
constexpr Field BASE_FIELDS[] = {
    {"病案号", "patient_no"},
    {"姓名*", "name"},
    {"性别", "gender"},
    {"出生日期", "birth_date"},
    {"手机号", "phone"},
    {"身份证号", "id_card"},
    {"过敏史", "allergy_history"},
    {"家族脱发史*", "family_history"},
    {"生活习惯", "habits"},
};

// save_eti() hands the texts to add_etiology() as a bare list in this order, without column names,
// so reordering the entries would change which text lands in which position.
constexpr Field ETI_FIELDS[] = {
    {"激素检测", "hormone_level"},
    {"微量元素", "trace_elements"},
    {"甲状腺功能", "thyroid"},
    {"血常规", "blood_routine"},
    {"皮脂检测", "sebum"},
    {"毛囊炎症记录", "follicle_inflammation"},
    {"备注", "note"},
};

// The fields the code names: the number is shown only, the name required.
constexpr int BASE_NUMBER = 0;
constexpr int BASE_NAME = 1;
// Moving the number or the name within BASE_FIELDS without adjusting its constant stops the build
// here, instead of locking or requiring the wrong field at run time.
static_assert(std::string_view(BASE_FIELDS[BASE_NUMBER].column) == "patient_no");
static_assert(std::string_view(BASE_FIELDS[BASE_NAME].column) == "name");

// The blank first entry lets the severity be left open: set_combo() finds an empty value at index
// 0 here, while a list without a blank entry is set to no selection.
const QStringList SEVERITIES = {QString(), QStringLiteral("轻"), QStringLiteral("中"), QStringLiteral("重")};

// A drop-down of the typing form with where its choices come from.
struct ChoiceField {
  const char* label;
  const char* column;
  // A function instead of a list, so that each call returns the choices as they stand at that
  // moment; a stored copy would miss later edits of the dictionary.
  QStringList (*choices)();
  bool from_dictionary;  // read afresh on every refresh: the dictionary panel edits it
};

// The typing form after its date field: drop-downs in this order.
const ChoiceField DX_FIELDS[] = {
    {"疾病分型*", "disease_type", [] { return reference::DISEASE_TYPES; }, true},
    {"病情分级", "grade", [] { return reference::GRADE_LEVELS; }, true},
    {"分期", "stage", [] { return reference::STAGES; }, true},
    {"脱发区域", "alopecia_area", [] { return reference::ALOPECIA_AREAS; }, true},
    {"严重程度", "severity", [] { return SEVERITIES; }, false},
};
// An index into dx_ as well as DX_FIELDS. The diagnosis date is kept apart in dx_date_ and does
// not shift the count.
constexpr int DX_DISEASE = 0;  // required

// Takes Field and ChoiceField alike, as it needs nothing but a `column` member.
template <typename F>
QString col(const F& f) {
  return QString::fromLatin1(f.column);
}

// A labelled field of a form: the label at size 9 above the widget. The
// form's fields share one width, wide enough for a whole case number.
void add_field(ui::FlowLayout* form, const QString& label, QWidget* w) {
  auto* box = new QWidget(form->parentWidget());
  box->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(ui::SURF)));
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(4, 2, 4, 2);
  lay->setSpacing(2);
  auto* l = new QLabel(label, box);
  l->setFont(ui::font(9));
  l->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(QLatin1String(ui::SURF), QLatin1String(ui::TEXT)));
  // The callers create the field without a parent; from here on the box owns it, and the box
  // belongs to the form's host widget.
  w->setParent(box);
  ui::labelled(l, w);
  // Measured in the field's own font: the width of a 15-character case number, plus 16 pixels for
  // what surrounds the text.
  w->setMinimumWidth(w->fontMetrics().horizontalAdvance(QStringLiteral("M00000000000000")) + 16);
  lay->addWidget(l);
  lay->addWidget(w);
  form->addWidget(box);
}

ui::Row list_row(QStringList cells, QVariant key) {
  ui::Row row;
  row.cells = std::move(cells);
  row.key = std::move(key);
  return row;
}

QFrame* hrule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::BORDER)));
  return line;
}

}  // namespace

// The order matters: load_list() may choose the first patient, which runs on_select() and writes
// to the forms, the gallery and the history tables, so all of them are built first. The choices
// are loaded before that too, so that a patient's stored values are looked up in filled
// drop-downs.
PatientArchivePanel::PatientArchivePanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("PatientArchivePanel"));
  ui::page_header(this, QStringLiteral("患者建档与全周期档案管理"),
                  QStringLiteral("左侧维护患者列表，右侧单页呈现基础档案 / 病因筛查 / 分型分级 / 影像 / 诊疗记录"));

  auto* body = new QWidget(this);
  auto* body_lay = new QHBoxLayout(body);
  body_lay->setContentsMargins(0, 0, 0, 0);
  body_lay->setSpacing(6);
  ui::place(this, body, {}, 1);

  build_patient_column(body, body_lay);

  // Right: one scrolling page with the forms, the images and the history.
  auto* right = new QWidget(body);
  body_lay->addWidget(right, 1);
  QWidget* page = ui::add_scroll(right, false);
  page->setObjectName(QStringLiteral("archive_page"));
  QBoxLayout* page_lay = ui::vbox(page);
  page_lay->setContentsMargins(4, 0, 8, 8);
  page_lay->setSpacing(8);

  auto* forms = new QWidget(page);
  build_forms(forms);
  page_lay->addWidget(forms);
  page_lay->addWidget(hrule(page));

  build_images(page, page_lay);
  page_lay->addWidget(hrule(page));

  build_history(page, page_lay);
  page_lay->addStretch(1);

  reload_choices();
  load_list();
  // A refresh() that follows in the same turn of the event loop need not read the list a second
  // time. The zero timer drops the flag once control is back in the event loop, so a later
  // refresh() reads again.
  list_just_read_ = true;
  QTimer::singleShot(0, this, [this] { list_just_read_ = false; });
  // Without a patient no selection has triggered these loads, so they are run here to put the
  // gallery and the tables into their state for no patient.
  if (!pid()) {
    load_img_gallery();
    load_hist_tree();
  }
}

// Left: the patient list with its buttons.
void PatientArchivePanel::build_patient_column(QWidget* body, QBoxLayout* body_lay) {
  auto* left = new QWidget(body);
  left->setObjectName(QStringLiteral("patient_column"));
  auto* left_lay = new QVBoxLayout(left);
  left_lay->setContentsMargins(8, 0, 0, 6);
  left_lay->setSpacing(4);
  ui::section(left, QStringLiteral("患者列表"));
  search_ = new QLineEdit(left);
  search_->setObjectName(QStringLiteral("patient_search"));
  search_->setProperty("search", true);
  search_->setPlaceholderText(QStringLiteral("姓名/病案号/手机号/身份证号"));
  search_->setAccessibleName(QStringLiteral("查找患者"));
  search_->setClearButtonEnabled(true);
  // Both this field and the list below send their events through eventFilter(), which handles
  // Escape, Enter and Down here and End there.
  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textChanged, this, ui::guarded([this] { filter_list(); }));
  left_lay->addWidget(search_);
  ui::TreeOptions list_opts;
  list_opts.name = QStringLiteral("患者列表");
  list_opts.margins = {0, 4, 0, 4};
  list_opts.height_rows = 22;
  patient_model_ = new PatientListModel;
  patient_tree_ = ui::scrollable_tree(left, patient_model_, list_opts);
  patient_tree_->setObjectName(QStringLiteral("patient_tree"));
  patient_tree_->installEventFilter(this);
  // Each column as wide as its content: a whole case number, a name of
  // four characters, the gender.
  auto* fit = static_cast<ui::FitTreeView*>(patient_tree_);
  const std::vector<int> widths{fit->content_width(0, QStringLiteral("M00000000000000")),
                                fit->content_width(1, QStringLiteral("欧阳某某")),
                                fit->content_width(2, QStringLiteral("男"))};
  fit->set_content_widths(widths, 1);
  // Both frame edges and the scroll bar are counted in, so the columns still fit when the bar
  // appears. With a 1 pixel frame, a 14 pixel bar and columns of 120, 70 and 40, this comes to 2 +
  // 14 + 230 = 246.
  int table_width = 2 * patient_tree_->frameWidth() + patient_tree_->verticalScrollBar()->sizeHint().width();
  for (const int w : widths) table_width += w;
  auto* buttons = new QWidget(left);
  auto* btn_lay = new QHBoxLayout(buttons);
  btn_lay->setContentsMargins(0, 4, 0, 0);
  btn_lay->setSpacing(4);
  auto add_button = [&](QPushButton* b, const char* name) {
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(b->text());
    btn_lay->addWidget(b);
  };
  add_button(ui::btn_ghost(buttons, QStringLiteral("刷新"), [this] { load_list(); }), "btn_refresh");
  // The stretch sits between the calls on purpose: buttons are laid out in call order, so refresh
  // stays at the left and the two patient buttons move to the right.
  btn_lay->addStretch(1);
  add_button(ui::btn_primary(buttons, QStringLiteral("新建患者"), [this] { new_patient(); }), "btn_new_patient");
  add_button(ui::btn_danger(buttons, QStringLiteral("删除患者"), [this] { del_patient(); }), "btn_del_patient");
  left_lay->addWidget(buttons);
  // As wide as its content: the table's first widths or the button row,
  // whichever is wider, so that the forms keep the rest of the page.
  const QMargins m = left_lay->contentsMargins();
  // The layout's margins are added because the fixed width covers the whole column. For a table of
  // 246 and a button row of 260 that gives 260 + 8 + 0 = 268.
  left->setFixedWidth(std::max(table_width, buttons->sizeHint().width()) + m.left() + m.right());
  body_lay->addWidget(left, 0);
  // Connected last, when the list is complete. Selecting a row from code also arrives here, which
  // select_patient_row() relies on to load a patient; callers that want the row marked only block
  // the selection model's signals.
  connect(patient_tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          ui::guarded([this] { on_select(); }));
}

void PatientArchivePanel::build_images(QWidget* page, QBoxLayout* page_lay) {
  auto* images = new QWidget(page);
  ui::section(images, QStringLiteral("影像档案"));
  // The gallery has buttons and loading of its own but calls back into the panel for two things:
  // uploading, and registering stray files before it reads the images.
  gallery_ = new ImageGallery(
      images, app, [this] { upload_img(); }, [this] { recover_orphans(); });
  ui::place(images, gallery_);
  page_lay->addWidget(images);
}

void PatientArchivePanel::build_history(QWidget* page, QBoxLayout* page_lay) {
  auto* history = new QWidget(page);
  QWidget* history_head = ui::section(history, QStringLiteral("诊疗记录"));
  QPushButton* timeline_btn =
      ui::btn_ghost(history_head, QStringLiteral("病程时间轴"), [this] { open_timeline(this->app, window()); });
  timeline_btn->setObjectName(QStringLiteral("btn_timeline"));
  history_head->layout()->addWidget(timeline_btn);
  ui::TreeOptions hist_opts;
  hist_opts.name = QStringLiteral("诊疗记录");
  hist_opts.margins = {0, 4, 0, 4};
  hist_opts.fill = false;
  hist_opts.height_rows = 14;
  hist_tree_ = ui::scrollable_tree(
      history, {QStringLiteral("开始日期"), QStringLiteral("方案"), QStringLiteral("分期")}, hist_opts);
  hist_tree_->setObjectName(QStringLiteral("history_tree"));
  hist_model_ = ui::rows_model(hist_tree_);
  // Copied after the margins and the fill setting are in place, so both tables share them and
  // differ only in name and height.
  ui::TreeOptions followup_opts = hist_opts;
  followup_opts.name = QStringLiteral("随访记录");
  followup_opts.height_rows = 8;
  QWidget* followup_head = ui::section(history, QStringLiteral("随访记录"));
  followup_head->setObjectName(QStringLiteral("followup_head"));
  QTreeView* followups = ui::scrollable_tree(history,
                                             {QStringLiteral("到期日"), QStringLiteral("分层"), QStringLiteral("状态"),
                                              QStringLiteral("完成时间"), QStringLiteral("结果")},
                                             followup_opts);
  followups->setObjectName(QStringLiteral("followup_history"));
  auto* fit_followups = static_cast<ui::FitTreeView*>(followups);
  // The sample texts stand for the widest expected content of each column, such as a full date
  // with time for the completion; they are measured and not shown.
  fit_followups->set_content_widths({fit_followups->content_width(0, QStringLiteral("0000-00-00")),
                                     fit_followups->content_width(1, QStringLiteral("密集随访")),
                                     fit_followups->content_width(2, QStringLiteral("overdue")),
                                     fit_followups->content_width(3, QStringLiteral("0000-00-00 00:00:00")),
                                     fit_followups->content_width(4, QStringLiteral("复发：—"))},
                                    4);
  followup_model_ = ui::rows_model(followups);
  page_lay->addWidget(history);
}

void PatientArchivePanel::build_forms(QWidget* band) {
  auto* lay = new QHBoxLayout(band);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(8);

  std::vector<QWidget*> holders;
  // Returns the card, which the save button is added to, and the grid, which takes the fields. The
  // save button has to be added after the grid so that it ends up below it.
  auto make_card = [&](const QString& title) {
    auto* holder = new QWidget(band);
    // Equal shares of the band, whatever each card's contents ask for.
    QSizePolicy sp(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sp.setHorizontalStretch(1);
    holder->setSizePolicy(sp);
    lay->addWidget(holder, 1);
    holders.push_back(holder);
    QFrame* c = ui::card(holder, 0, 0);
    ui::section(c, title, ui::SURF);
    auto* grid_host = new QWidget(c);
    grid_host->setStyleSheet(QStringLiteral("background: %1;").arg(QLatin1String(ui::SURF)));
    // Two columns, field i in row i div 2 and column i mod 2; one column
    // where two would cut the fields' texts.
    auto* grid = new ui::FlowLayout(grid_host, 6, 4);
    grid->setContentsMargins(6, 0, 6, 0);
    grid->set_grid(2);
    ui::place(c, grid_host);
    return std::pair{c, grid};
  };
  auto add_save = [&](QFrame* c, const QString& text, const char* name, std::function<void()> fn) {
    QPushButton* b = ui::btn_primary(c, text, std::move(fn));
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(text);
    ui::place(c, b, {0, 8, 0, 10}, 0, Qt::AlignHCenter);
  };

  auto [base_card, base_grid] = make_card(QStringLiteral("基础档案"));
  for (const Field& f : BASE_FIELDS) {
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("base_%1").arg(col(f)));
    add_field(base_grid, QString::fromUtf8(f.label), e);
    base_ << e;
  }
  // The case number is not typed by the user: it comes from the stored record or from
  // free_patient_no().
  base_[BASE_NUMBER]->setReadOnly(true);
  add_save(base_card, QStringLiteral("保存基础档案"), "btn_save_base", [this] { save_base(); });

  auto [eti_card, eti_grid] = make_card(QStringLiteral("病因筛查"));
  for (const Field& f : ETI_FIELDS) {
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("eti_%1").arg(col(f)));
    add_field(eti_grid, QString::fromUtf8(f.label), e);
    eti_ << e;
  }
  add_save(eti_card, QStringLiteral("保存病因筛查"), "btn_save_eti", [this] { save_eti(); });

  auto [dx_card, dx_grid] = make_card(QStringLiteral("分型分级"));
  dx_date_ = new QLineEdit;
  dx_date_->setObjectName(QStringLiteral("dx_diagnosed_at"));
  add_field(dx_grid, QStringLiteral("诊断日期"), dx_date_);
  for (const ChoiceField& f : DX_FIELDS) {
    auto* cb = new QComboBox;
    cb->setEditable(false);
    cb->setObjectName(QStringLiteral("dx_%1").arg(col(f)));
    add_field(dx_grid, QString::fromUtf8(f.label), cb);
    dx_ << cb;
  }
  add_save(dx_card, QStringLiteral("保存分型分级"), "btn_save_dx", [this] { save_dx(); });
  // None narrower than the widest card needs, so that the shares stay equal.
  int min_w = 0;
  for (QWidget* h : holders) min_w = std::max(min_w, h->minimumSizeHint().width());
  for (QWidget* h : holders) h->setMinimumWidth(min_w);
}

// Empty when nobody is logged in; new patients and diagnoses are then passed on without a user.
std::optional<qint64> PatientArchivePanel::user_id() const {
  if (!app.user) return std::nullopt;
  return app.user->integer(QStringLiteral("id"));
}

// No selection and a chosen blank entry both read as an empty string, so callers need a single
// test for "not filled in".
QString PatientArchivePanel::combo_value(int index) const {
  QComboBox* cb = dx_[index];
  return cb->currentIndex() < 0 ? QString() : cb->currentText();
}

void PatientArchivePanel::set_combo(int index, const QString& value) {
  QComboBox* cb = dx_[index];
  // An empty value clears the selection only where the list has no blank entry. For the severity
  // the test fails and the normal lookup below selects the blank.
  if (value.isEmpty() && cb->findText(QString()) < 0) {
    cb->setCurrentIndex(-1);
    return;
  }
  int at = cb->findText(value, Qt::MatchExactly);
  if (at < 0) {
    // A stored value that is no longer offered (a disease removed from the
    // dictionary) is still shown as it is.
    cb->addItem(value);
    // The appended entry is the last one: with five choices on offer, the sixth is added and index
    // 5 is selected.
    at = cb->count() - 1;
  }
  cb->setCurrentIndex(at);
}

void PatientArchivePanel::reload_choices() {
  for (int i = 0; i < dx_.size(); ++i) {
    // Fixed choices are filled once; the dictionary's each time.
    if (!DX_FIELDS[i].from_dictionary && dx_[i]->count() > 0) continue;
    // Clearing the list loses the selection, and filling an empty drop-down makes Qt select its
    // first entry. Putting the kept text back undoes that, also when it was empty; otherwise a
    // form left open would suddenly show the first disease. A kept text that is gone from the new
    // choices is added again by set_combo().
    const QString keep = combo_value(i);
    dx_[i]->clear();
    dx_[i]->addItems(DX_FIELDS[i].choices());
    set_combo(i, keep);
  }
}

// Returns false, with the selection untouched, when the patient is not among the rows listed, for
// instance because a search has filtered them out. The row is revealed before it is selected,
// since the list may not have reached it yet.
bool PatientArchivePanel::select_patient_row(qint64 patient_id) {
  const int row = patient_model_->row_of(patient_id);
  if (row < 0) return false;
  patient_model_->reveal(row);
  ui::select_row(patient_tree_, row);
  return true;
}

// Leaves the forms alone while the current patient's row is still selected, so typing in progress
// survives. If the current patient was changed elsewhere, selecting their row runs on_select(),
// which loads them.
void PatientArchivePanel::refresh() {
  reload_choices();
  // The exchange also clears the flag, so it saves one reading of the list at most.
  if (!std::exchange(list_just_read_, false)) load_list();
  if (const PatientId p = pid()) {
    const int row = ui::selected_row(patient_tree_);
    if (row >= 0 && patient_model_->id(row) == *p) return;  // load_list has just shown it
    select_patient_row(*p);
  }
}

// A change to any patient concerns this panel, because the list shows them all; other tables are
// left to the base class.
bool PatientArchivePanel::shows_change(const store::Change& change) const {
  return change.table == QLatin1String("patients") || BasePanel::shows_change(change);
}

void PatientArchivePanel::reload_changes() {
  refresh();
  // The shown patient's forms, pictures and history, which refresh() leaves
  // as they are while the patient stays selected.
  if (const PatientId p = pid(); p && archive::patient_exists(*p)) {
    fill_forms(*p);
    load_img_gallery();
    load_hist_tree();
  }
}

void PatientArchivePanel::load_list() {
  // A search under way stays: its patients are read afresh.
  if (!search_->text().trimmed().isEmpty()) {
    // Dropping the index makes filter_list() fetch the shared one anew; with the old one kept, the
    // search would run on the earlier data.
    search_index_.reset();
    filter_list();
  } else {
    patient_model_->reload();
  }
  // With no current patient the first row listed is taken, which during a search is the first
  // match. The state is set before the row is selected, so on_select() then asks for the patient
  // who is already current.
  if (patient_model_->size() > 0 && !pid()) {
    app.set_patient(patient_model_->id(0));
    select_patient_row(*pid());
  }
}

void PatientArchivePanel::filter_list() {
  const QString q = search_->text();
  // A search of spaces alone counts as none and brings the whole list back. The index is dropped
  // with it and fetched again for the next search.
  if (q.trimmed().isEmpty()) {
    search_index_.reset();
    patient_model_->reload();
  } else {
    if (!search_index_) search_index_ = archive::PatientIndex::shared();
    patient_model_->show_matches(search_index_, search_index_->search(q));
  }
  if (const PatientId p = pid()) {
    // The new rows have lost the selection, so the current patient's row is marked again. With the
    // signals blocked this does not reach on_select(), which would reload the forms on each
    // keystroke and overwrite unsaved typing.
    const QSignalBlocker block(patient_tree_->selectionModel());
    select_patient_row(*p);
  }
}

bool PatientArchivePanel::eventFilter(QObject* watched, QEvent* e) {
  // Read when the field is entered, so that no keystroke waits for it.
  if (watched == search_ && e->type() == QEvent::FocusIn && !search_index_)
    ui::guarded([this] { search_index_ = archive::PatientIndex::shared(); })();
  if (watched == search_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Escape) {
      // Clearing the text emits textChanged, and filter_list() then restores the full list.
      search_->clear();
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The single match is chosen; with several, Enter leads to the list.
      if (patient_model_->size() == 1)
        ui::guarded([this] { ui::select_row(patient_tree_, 0); })();
      else if (patient_model_->size() > 1)
        patient_tree_->setFocus();
      // Consumed in all cases, also when nothing matches and nothing was done.
      return true;
    }
    if (key == Qt::Key_Down) {
      patient_tree_->setFocus();
      return true;
    }
  }
  // End reaches the oldest patient, not only the last row seen so far.
  if (watched == patient_tree_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_End)
    patient_model_->reveal(patient_model_->size() - 1);
  // The End key is passed on, so the view does its own move to the last row after the rows have
  // been revealed.
  return BasePanel::eventFilter(watched, e);
}

void PatientArchivePanel::on_select() {
  const int row = ui::selected_row(patient_tree_);
  // Clearing the selection also raises the signal; there is no patient to load then, and the page
  // stays as it is.
  if (row < 0) return;
  const qint64 id = patient_model_->id(row);
  // A choice here is a choice of patient like any other: unsaved typing
  // is not dropped without asking; refused, the current patient's row
  // stays selected.
  if (!app.choose_patient(id)) {
    // Blocked because selecting the old row again would re-enter this method. If there is no
    // current patient, or their row is filtered out, the selection is cleared instead, so that the
    // refused row does not stay marked.
    const QSignalBlocker block(patient_tree_->selectionModel());
    if (const PatientId p = pid(); !p || !select_patient_row(*p)) patient_tree_->selectionModel()->clearSelection();
    return;
  }
  fill_forms(id);
  load_img_gallery();
  load_hist_tree();
}

void PatientArchivePanel::fill_forms(qint64 patient_id) {
  // Read before the fields: if another write lands between the two reads, the version is older
  // than the texts, not newer, and save_base() compares against the older one.
  base_version_ = store::row_version(QStringLiteral("patients"), patient_id);
  if (const std::optional<store::Record> p = archive::read_patient(patient_id))
    for (int i = 0; i < base_.size(); ++i) {
      // The number is shown only: unlocked, filled and locked again.
      base_[i]->setReadOnly(false);
      base_[i]->setText(p->text(col(BASE_FIELDS[i])));
    }
  // Outside the condition, so the number is locked whether or not a record was found.
  base_[BASE_NUMBER]->setReadOnly(true);

  // Only the latest screening is shown. A patient without one gets empty fields, which also
  // removes the texts of the patient shown before.
  const std::optional<store::Record> eti = archive::latest_etiology(patient_id);
  for (int i = 0; i < eti_.size(); ++i) eti_[i]->setText(eti ? eti->text(col(ETI_FIELDS[i])) : QString());

  const std::optional<store::Record> dx = archive::latest_diagnosis(patient_id);
  dx_date_->setText(dx ? dx->text(QStringLiteral("diagnosed_at")) : QString());
  for (int i = 0; i < dx_.size(); ++i) set_combo(i, dx ? dx->text(col(DX_FIELDS[i])) : QString());
  // Comes after the last field is set, so that the filled form, not a half-filled one, is taken as
  // the loaded state.
  mark_loaded();
}

void PatientArchivePanel::clear_forms() {
  for (QLineEdit* e : base_) e->clear();
  for (QLineEdit* e : eti_) e->clear();
  dx_date_->clear();
  for (int i = 0; i < dx_.size(); ++i) set_combo(i, QString());
  mark_loaded();
}

void PatientArchivePanel::new_patient() {
  for (QLineEdit* e : base_) {
    e->setReadOnly(false);
    e->clear();
  }
  // The number is a proposal at this point. Nothing is stored until save_base(), which may end up
  // with a different one.
  base_[BASE_NUMBER]->setText(archive::free_patient_no());
  base_[BASE_NUMBER]->setReadOnly(true);
  // Having no current patient is what makes the next save_base() insert a patient instead of
  // updating one.
  app.set_patient(std::nullopt);
  for (QLineEdit* e : eti_) e->clear();
  dx_date_->clear();
  for (int i = 0; i < dx_.size(); ++i) set_combo(i, QString());
  mark_loaded();
  // Nothing of the previously selected patient stays on the page.
  load_img_gallery();
  load_hist_tree();
  ui::info(QStringLiteral("新建"), QStringLiteral("已生成新病案号，填写后点保存基础档案。"), this);
}

void PatientArchivePanel::save_base() {
  if (base_[BASE_NAME]->text().trimmed().isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("请填写姓名"), this);
    return;
  }
  // A chosen patient is updated, and must still exist; without one a new
  // patient is created.
  PatientId p;
  // The assignment inside the condition is intended: without a current patient it is skipped and p
  // stays empty, which selects the insert below. If there is one but require_patient() returns
  // none, the save ends here instead of creating a duplicate.
  if (pid() && !(p = require_patient(NO_PATIENT))) return;
  QStringList v;
  for (QLineEdit* e : base_) v << e->text().trimmed();
  const archive::BaseData d{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
  const bool saved = db_write(
      [&] {
        if (p) {
          // The version from the last load is handed in and the new one kept, so a second save in
          // a row compares with the row as this save left it.
          base_version_ = store::write_if_unchanged(QStringLiteral("patients"), *p, base_version_,
                                                    [&] { archive::update_base_data(*p, d); });
          store::log_action(app.user, QStringLiteral("更新档案"), QStringLiteral("患者"),
                            QStringLiteral("id=%1").arg(*p));
        } else {
          const qint64 id = archive::insert_patient(d, user_id(), archive::CaseNumber::proposed);
          base_version_ = store::row_version(QStringLiteral("patients"), id);
          // The new patient becomes current inside the write, so the next save updates this row
          // instead of inserting another.
          app.set_patient(id);
          // Read back from the row, as the number on the form was only proposed; form and log then
          // show the one stored.
          const QString no = archive::patient_no(id);
          base_[BASE_NUMBER]->setText(no);
          store::log_action(app.user, QStringLiteral("建档"), QStringLiteral("患者"),
                            QStringLiteral("%1 (%2)").arg(d.name, no));
        }
      },
      QStringLiteral("保存失败"), QStringLiteral("基础档案未能保存："));
  if (!saved) return;
  ui::info(QStringLiteral("保存"), QStringLiteral("基础档案已保存"), this);
  load_list();
  // The top bar's patient list shows the new or renamed patient.
  app.set_patient(pid());
}

// Adds a screening dated today instead of changing an earlier one; fill_forms() later shows the
// latest. The log entry is written only once the write has succeeded.
void PatientArchivePanel::save_eti() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  QStringList fields;
  for (QLineEdit* e : eti_) fields << e->text().trimmed();
  if (!db_write([&] { archive::add_etiology(*p, store::today(), fields); })) return;
  store::log_action(app.user, QStringLiteral("病因筛查"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  ui::info(QStringLiteral("保存"), QStringLiteral("病因筛查已保存"), this);
}

void PatientArchivePanel::save_dx() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString disease = combo_value(DX_DISEASE);
  if (disease.isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("请选择疾病分型"), this);
    return;
  }
  const QString typed = dx_date_->text().trimmed();
  // An empty date field means today; a typed date is used as it stands, apart from surrounding
  // spaces.
  const QString date = typed.isEmpty() ? store::today() : typed;
  // The drop-downs in form order: disease type, grade, stage, area, severity.
  const archive::Diagnosis dx{disease, combo_value(1), combo_value(2), combo_value(3), combo_value(4), date, user_id()};
  if (!db_write([&] { archive::add_diagnosis(*p, dx); })) return;
  store::log_action(app.user, QStringLiteral("分型分级"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2").arg(*p).arg(disease));
  ui::info(QStringLiteral("保存"), QStringLiteral("分型分级已保存"), this);
}

// Picks and checks a file, archives it, then asks for type and note and registers the image.
// Cancelling the file dialog ends the upload, but cancelling either question does not: the file
// has been archived by then and is registered with fallback values.
void PatientArchivePanel::upload_img() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString source = ui::open_file(QStringLiteral("选择影像文件"),
                                       QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tiff)"), this);
  if (source.isEmpty()) return;
  // An empty, mislabelled, cut-short or oversized file is no picture to archive.
  if (const auto refusal = pictures::upload_refusal(source)) {
    ui::warn(QStringLiteral("上传失败"), *refusal, this);
    return;
  }
  try {
    const archive::ArchivedPicture picture = archive::archive_picture(source, *p, pictures::make_thumbnail);
    const std::optional<QString> typed =
        ui::ask_text(QStringLiteral("影像类型"), QStringLiteral("请输入影像类型(如:皮肤镜/头皮全景)"),
                     QStringLiteral("皮肤镜"), this);
    const QString trimmed_type = typed.value_or(QString()).trimmed();
    // Both a cancelled question and an answer of spaces end as "影像"; the suggested "皮肤镜" is used
    // only when it is confirmed.
    const QString type = trimmed_type.isEmpty() ? QStringLiteral("影像") : trimmed_type;
    const QString note = ui::ask_text(QStringLiteral("备注"), QStringLiteral("备注(可选)"), QString(), this)
                             .value_or(QString())
                             .trimmed();
    archive::add_image(*p, store::today(), type, picture.path, note, picture.data);
    // A file of the image folder (the server keeps the thumbnail in the row).
    if (picture.data.empty()) pictures::keep_file_thumbnail(picture.path);
    store::log_action(app.user, QStringLiteral("上传影像"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
    load_img_gallery();
    ui::info(QStringLiteral("上传"), QStringLiteral("影像已归档"), this);
  } catch (const std::exception& e) {
    ui::warn(QStringLiteral("上传失败"), QStringLiteral("影像上传出现错误：%1").arg(QString::fromUtf8(e.what())), this);
  }
}

// Called by the gallery before it reads the images, so that recovered files already appear in that
// same load.
void PatientArchivePanel::recover_orphans() {
  try {
    archive::recover_orphans(pid());
  } catch (const std::exception&) {
    // The recovery never stands in the way of showing the gallery.
  }
}

void PatientArchivePanel::load_img_gallery() { gallery_->load_img_gallery(); }

void PatientArchivePanel::prefetch_first_screen() { gallery_->prefetch_first_screen(); }

// A hidden gallery does not count: its decoding() stays true while the load waits for it to be
// shown, and a caller waiting for that would wait until someone opened the panel.
bool PatientArchivePanel::still_loading() const { return gallery_->isVisible() && gallery_->decoding(); }

// Without a patient both tables receive no rows, which is how new_patient() and del_patient()
// empty them.
void PatientArchivePanel::load_hist_tree() {
  std::vector<ui::Row> table;
  if (const PatientId p = pid()) {
    for (const auto& r : archive::treatment_history(*p))
      table.push_back(list_row(
          {r.text(QStringLiteral("start_date")), r.text(QStringLiteral("plan_name")), r.text(QStringLiteral("stage"))},
          r.value(QStringLiteral("id"))));
  }
  hist_model_->set_rows(std::move(table));
  std::vector<ui::Row> followups;
  if (const PatientId p = pid())
    for (const followup::TaskRecord& t : followup::patient_tasks(*p)) {
      ui::Row row = list_row({t.due_date, t.tier, t.status, t.completed_at, followup::result_summary(t)}, t.id);
      // The whole row takes the colour of the task's status.
      row.fg = QColor(QLatin1String(followup_status_color(t.status)));
      followups.push_back(std::move(row));
    }
  followup_model_->set_rows(std::move(followups));
}

void PatientArchivePanel::del_patient() {
  const PatientId p = pid();
  if (!p) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先在左侧选择要删除的患者"), this);
    return;
  }
  // Name and number are read before the deletion, because the question, the log entry and the
  // closing message all need them and the row is gone afterwards.
  const std::optional<store::Record> patient = archive::name_and_number(*p);
  if (!patient) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该患者不存在或已删除"), this);
    return;
  }
  const QString name = patient->text(QStringLiteral("name"));
  const QString no = patient->text(QStringLiteral("patient_no"));
  if (!ui::confirm(QStringLiteral("确认删除"),
                   QStringLiteral("确定删除患者「%1」（病案号 %2）及其全部档案\n"
                                  "（影像 / 报告影像 / 病因筛查 / 诊断 / 检测 / 诊疗 / 随访 / 疗效 / 用药 / 不良反應 / "
                                  "卡 / 标签 / 留言）？\n\n此操作不可恢复！")
                       .arg(name, no),
                   this))
    return;
  try {
    archive::delete_patient(*p);
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("删除失败"),
             QStringLiteral("患者「%1」未被删除，档案保持原样：%2").arg(name, QString::fromUtf8(e.what())), this);
    return;
  }
  store::log_action(app.user, QStringLiteral("删除患者"), QStringLiteral("患者"),
                    QStringLiteral("%1 (%2)").arg(name, no));
  // The reset comes before load_list(), which picks the first listed patient only when there is no
  // current one.
  app.set_patient(std::nullopt);
  ui::info(QStringLiteral("已删除"), QStringLiteral("患者「%1」及其全部档案已删除").arg(name), this);
  load_list();
  // Also reached when patients remain but the search under way matches none of them, since
  // load_list() chooses only among the rows listed.
  if (!pid()) {
    // The last patient is gone: nothing of it may stay on the page to be
    // saved again as a new patient.
    clear_forms();
    load_img_gallery();
    load_hist_tree();
  }
  // The top bar no longer offers the deleted patient.
  app.set_patient(pid());
}
