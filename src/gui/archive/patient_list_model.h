#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/archive/patient_search.h"

// The archive's patient list, newest first (case number, name, gender).
// reload() reads the id of every patient; the texts of a row are read when a
// view first asks for them, together with the rest of its page of rows, so
// that a list of 100,000 patients costs no more than the rows on screen.
// The views see the rows a page at a time (fetchMore, as a view scrolls to
// the end, or reveal), so that a view of a million patients keeps no item
// for rows nobody has come near.
// A patient deleted since the ids were read shows blank cells; one added
// since is not listed. Both last until the next reload.
class PatientListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Rows read together when one of them is first shown.
  static constexpr int PAGE_ROWS = 1024;

  explicit PatientListModel(QObject* parent = nullptr);

  // Reads the list again and forgets the texts read so far.
  void reload();
  // Lists only the patients a search found (positions in `index`,
  // ascending, so still newest first), with the index's texts.
  void show_matches(std::shared_ptr<const archive::PatientIndex> index, const std::vector<uint32_t>& positions);
  bool filtered() const { return bool(index_); }
  // Every row listed, those the views do not see yet included.
  int size() const { return static_cast<int>(ids_.size()); }
  // Lets the views see the rows down to `row` (and the rest of its page).
  void reveal(int row);
  // The patient id of the row (0 when there is no such row).
  qint64 id(int row) const;
  // The row of the patient, or -1 when it is not listed.
  int row_of(qint64 id) const;
  // Pages of rows whose texts have been read since the last reload.
  int pages_read() const { return static_cast<int>(pages_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // The cells of the row, reading its page first when needed.
  const QStringList& cells(int row) const;
  std::vector<QStringList> read_page(int page) const;

  std::vector<qint64> ids_;                             // descending
  int shown_ = 0;                                       // the rows the views see
  std::shared_ptr<const archive::PatientIndex> index_;  // the search's, while filtered
  std::vector<uint32_t> positions_;                     // each row's place in index_
  mutable std::unordered_map<int, std::vector<QStringList>> pages_;
};
