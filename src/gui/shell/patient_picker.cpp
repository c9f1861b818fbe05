#include "gui/shell/patient_picker.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include "gui/kit/guard.h"

void PatientMatchesModel::set_matches(std::shared_ptr<const archive::PatientIndex> index, std::vector<uint32_t> rows) {
  beginResetModel();
  index_ = std::move(index);
  rows_ = std::move(rows);
  endResetModel();
}

int PatientMatchesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PatientMatchesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const archive::PatientEntry p = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return archive::bar_label(p);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return QStringLiteral("%1 %2").arg(archive::bar_label(p), p.gender);
    case IdRole:
      return p.id;
    default:
      return {};
  }
}

PatientPicker::PatientPicker(QWidget* parent)
    : QLineEdit(parent), matches_(new PatientMatchesModel(this)), completer_(new QCompleter(this)) {
  setPlaceholderText(QStringLiteral("输入姓名/病案号/手机号/身份证号查找"));
  completer_->setModel(matches_);
  completer_->setWidget(this);
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer_->setMaxVisibleItems(12);
  auto* view = new QListView;
  view->setUniformItemSizes(true);
  view->setObjectName(QStringLiteral("patient_matches"));
  view->setAccessibleName(QStringLiteral("匹配的患者"));
  completer_->setPopup(view);
  // Installed after the completer's own filter, so it sees the keys first.
  view->installEventFilter(this);
  // Stepping through the list previews: the field shows the patient, who
  // does not become current.
  connect(completer_, qOverload<const QModelIndex&>(&QCompleter::highlighted), this,
          [this](const QModelIndex& i) { setText(i.data().toString()); });
  connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          ui::guarded([this](const QModelIndex& i) { choose(i.row()); }));
  connect(this, &QLineEdit::textEdited, this, ui::guarded([this] { list_matches(); }));
}

QAbstractItemView* PatientPicker::popup() const { return completer_->popup(); }

void PatientPicker::show_current(const std::optional<archive::PatientEntry>& current) {
  current_ = current;
  if (completer_->popup()->isVisible()) return;
  revert();
  // The patients may have changed with it (a save or deletion in the
  // archive): the next search reads them afresh.
  end_search();
}

void PatientPicker::revert() {
  setText(current_ ? archive::bar_label(*current_) : QString());
  setCursorPosition(0);
}

void PatientPicker::read_patients() {
  if (!index_) index_ = archive::PatientIndex::shared();
}

void PatientPicker::end_search() {
  // The list lets go of the patients too, so that they are freed now, not
  // on the next search's first keystroke.
  matches_->set_matches(nullptr, {});
  index_.reset();
  archive::give_back_freed_memory();
}

void PatientPicker::list_matches() {
  read_patients();
  const QString q = current_ && text() == archive::bar_label(*current_) ? QString() : text();
  matches_->set_matches(index_, index_->search(q));
  show_popup();
}

void PatientPicker::show_popup() {
  if (matches_->rowCount() == 0) {
    completer_->popup()->hide();
    return;
  }
  QRect r = rect();
  r.setWidth(std::max(width(), fontMetrics().horizontalAdvance(QStringLiteral("欧阳某某(M00000000000000)")) + 40));
  completer_->complete(r);
  // No row is stepped on yet: Enter then chooses only a single match.
  completer_->popup()->setCurrentIndex({});
}

void PatientPicker::choose(int row) {
  if (row < 0 || row >= matches_->rowCount()) return;
  const qint64 id = matches_->id(row);
  completer_->popup()->hide();
  const bool taken = on_choice && on_choice(id);
  // A new search reads the patients afresh.
  end_search();
  if (!taken) revert();
}

bool PatientPicker::eventFilter(QObject* watched, QEvent* e) {
  if (watched == completer_->popup() && e->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(e);
    switch (ke->key()) {
      case Qt::Key_Escape:
        completer_->popup()->hide();
        revert();
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        // Passing through never chooses.
        completer_->popup()->hide();
        revert();
        focusNextPrevChild(ke->key() == Qt::Key_Tab);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        const QModelIndex at = completer_->popup()->currentIndex();
        if (at.isValid())
          choose(at.row());
        else if (matches_->rowCount() == 1)
          choose(0);
        return true;
      }
      default:
        break;
    }
  }
  return QLineEdit::eventFilter(watched, e);
}

void PatientPicker::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
      // The arrows open the list; they never change the patient.
      ui::guarded([this] { list_matches(); })();
      return;
    case Qt::Key_Escape:
      revert();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (matches_->rowCount() == 1 && text() != (current_ ? archive::bar_label(*current_) : QString())) choose(0);
      return;
    default:
      QLineEdit::keyPressEvent(e);
  }
}

void PatientPicker::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  // Read when the field is entered, so that no keystroke waits for it.
  ui::guarded([this] { read_patients(); })();
  // A click or Tab into the field selects it all, so that typing replaces it.
  if (e->reason() != Qt::PopupFocusReason) QTimer::singleShot(0, this, [this] { selectAll(); });
}

void PatientPicker::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (e->reason() == Qt::PopupFocusReason || completer_->popup()->isVisible()) return;
  revert();
  end_search();
}

void PatientPicker::mousePressEvent(QMouseEvent* e) {
  QLineEdit::mousePressEvent(e);
  if (!completer_->popup()->isVisible()) ui::guarded([this] { list_matches(); })();
}
