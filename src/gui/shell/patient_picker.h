#pragma once
#include <QAbstractListModel>
#include <QLineEdit>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/archive/patient_search.h"

class QCompleter;
class QLabel;
class QAbstractItemView;

// The patients a search found, as the picker's list shows them: texts are
// made only for the rows a view asks for, so that a hundred thousand
// matches cost no more than the rows on screen.
class PatientMatchesModel : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr int IdRole = Qt::UserRole + 1;

  explicit PatientMatchesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void set_matches(std::shared_ptr<const archive::PatientIndex> index, std::vector<uint32_t> rows);
  archive::PatientEntry entry(int row) const { return index_->at(rows_[static_cast<size_t>(row)]); }
  qint64 id(int row) const { return index_->id(rows_[static_cast<size_t>(row)]); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const archive::PatientIndex> index_;
  std::vector<uint32_t> rows_;
};

// The top bar's patient field. It shows the current patient; typing lists
// the patients whose name, case number, phone or ID number holds what was
// typed. The arrow keys step through the list and only preview (the field
// shows the patient stepped on); Enter or a click chooses, and Enter with a
// single match chooses it; Escape, Tab or leaving the field returns to the
// current patient. Nothing changes the current patient but a choice, which
// is handed to `on_choice` (it may refuse; the field then returns). The
// patients are read when the field is entered, once per search.
class PatientPicker : public QLineEdit {
  Q_OBJECT
 public:
  explicit PatientPicker(QWidget* parent = nullptr);

  // The current patient the field returns to (none: nobody current).
  void show_current(const std::optional<archive::PatientEntry>& current);
  const std::optional<archive::PatientEntry>& current() const { return current_; }
  // Called with the chosen patient's id; returns whether it became current.
  std::function<bool(qint64)> on_choice;

  // Lists the patients matching the field's text (every patient for an
  // empty text or the current patient's label), reading them first when no
  // search is under way.
  void list_matches();
  QAbstractItemView* popup() const;
  const PatientMatchesModel* matches() const { return matches_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void read_patients();
  void end_search();
  void choose(int row);
  void revert();
  void show_popup();

  std::optional<archive::PatientEntry> current_;
  std::shared_ptr<const archive::PatientIndex> index_;  // read when a search begins
  PatientMatchesModel* matches_;
  QCompleter* completer_;
};
