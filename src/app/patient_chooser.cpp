/*
 * Lets the user search a shared patient index and leaves the picked id in chosen_. Each change of
 * the search text rebuilds the list through filter(), and every patient row carries its id under
 * Qt::UserRole. A double click and the button go through pick(), while Enter on a single match is
 * handled in eventFilter(). Both set chosen_ just before accept(), so chosen() is meaningful only
 * once the dialog was accepted.
 */
#include "app/patient_chooser.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/kit/guard.h"
#include "gui/kit/theme.h"

namespace {

// The chooser lists at most this many matches; typing narrows them.
constexpr size_t SHOWN = 500;

}  // namespace

PatientChooser::PatientChooser(std::shared_ptr<const archive::PatientIndex> patients, QWidget* owner)
    : QDialog(owner), patients_(std::move(patients)) {
  setObjectName(QStringLiteral("patient_chooser"));
  setWindowTitle(QStringLiteral("切换患者"));
  setModal(true);
  setStyleSheet(QStringLiteral("#patient_chooser { background: %1; }").arg(QLatin1String(ui::BG)));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(0);
  auto* heading = new QLabel(QStringLiteral("选择患者"), this);
  heading->setFont(ui::font(12, true));
  col->addWidget(heading);
  col->addSpacing(6);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("patient_search"));
  search_->setProperty("search", true);
  search_->setFont(ui::font(10));
  search_->setPlaceholderText(QStringLiteral("输入姓名/病案号/手机号/身份证号查找"));
  search_->setAccessibleName(QStringLiteral("查找患者"));
  // Key presses in the field reach eventFilter() first, before the line edit or the dialog acts on
  // them.
  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textChanged, this, ui::guarded([this] { filter(); }));
  col->addWidget(search_);
  col->addSpacing(8);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("patient_list"));
  list_->setAccessibleName(QStringLiteral("选择患者"));
  list_->setFont(ui::font(10));
  list_->setUniformItemSizes(true);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(list_, &QListWidget::itemDoubleClicked, this, ui::guarded([this] { pick(); }));
  col->addWidget(list_, 1);
  col->addSpacing(8 + 6);
  QPushButton* ok = ui::btn_primary(this, QStringLiteral("选择并切换"), [this] { pick(); });
  ok->setObjectName(QStringLiteral("choose_button"));
  // Keeps Enter from pressing this button as the dialog's automatic default.
  ok->setAutoDefault(false);
  col->addWidget(ok);
  // The field starts empty and has sent no textChanged yet, so the first list is filled by hand.
  filter();
  ui::center_window(this, 360, 440);
  search_->setFocus();
}

void PatientChooser::filter() {
  const std::vector<uint32_t> found = patients_->search(search_->text());
  list_->clear();
  for (size_t i = 0; i < found.size() && i < SHOWN; ++i) {
    const archive::PatientEntry p = patients_->at(found[i]);
    auto* item = new QListWidgetItem(archive::chooser_label(p));
    item->setData(Qt::UserRole, p.id);
    list_->addItem(item);
  }
  // With 620 matches, 500 rows are followed by a line saying that 120 more exist.
  if (found.size() > SHOWN) {
    auto* more =
        new QListWidgetItem(QStringLiteral("…另有 %1 位患者，请输入更多文字缩小范围").arg(found.size() - SHOWN));
    // The line cannot be selected, and it has no UserRole data, so neither pick() nor Enter takes
    // it for a patient.
    more->setFlags(Qt::NoItemFlags);
    list_->addItem(more);
  }
}

void PatientChooser::pick() {
  QListWidgetItem* item = list_->currentItem();
  // A row can be current without being selected, for instance after the list merely got the focus,
  // so both are required. Otherwise the dialog stays open.
  if (!item || !item->isSelected() || !item->data(Qt::UserRole).isValid()) return;
  chosen_ = item->data(Qt::UserRole).toLongLong();
  accept();
}

bool PatientChooser::eventFilter(QObject* watched, QEvent* e) {
  if (watched == search_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Clearing the text also refills the list through textChanged. With an empty field, Escape
    // falls through to QDialog, which closes.
    if (key == Qt::Key_Escape && !search_->text().isEmpty()) {
      search_->clear();
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // A single match is chosen; otherwise Enter goes to the list.
      const bool single = list_->count() == 1 && list_->item(0)->data(Qt::UserRole).isValid();
      // Row 0 is read directly because pick() wants a selected row, and a freshly filled list has
      // none.
      if (single) {
        chosen_ = list_->item(0)->data(Qt::UserRole).toLongLong();
        accept();
      } else if (list_->count() > 0) {
        list_->setFocus();
      }
      return true;
    }
    if (key == Qt::Key_Down && list_->count() > 0) {
      list_->setFocus();
      if (!list_->currentItem()) list_->setCurrentRow(0);
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}
