/*
 * Feeds item views a patient table from a vector of ids, so texts are fetched only for rows a view
 * asks about. Two modes share ids_ and shown_: after reload() texts come from the archive through
 * the pages_ cache, and after show_matches() straight from the search index. Each switch is a
 * model reset that shows at most one page; fetchMore() and reveal() then widen shown_. row_of()
 * and read_page() work only while ids_ is in descending order.
 */
#include "gui/archive/patient_list_model.h"

#include <QTimer>
#include <algorithm>
#include <functional>

#include "core/archive/patient_records.h"
#include "gui/kit/guard.h"

namespace {

const QStringList& headings() {
  static const QStringList h{QStringLiteral("病案号"), QStringLiteral("姓名"), QStringLiteral("性别")};
  return h;
}

}  // namespace

PatientListModel::PatientListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PatientListModel::reload() {
  // Read before the reset begins: if this throws, the model keeps its old rows and no reset is
  // left open.
  std::vector<qint64> ids = archive::patient_ids();
  beginResetModel();
  ids_ = std::move(ids);
  shown_ = std::min(size(), PAGE_ROWS);
  // A search's patients are let go when the event loop is next idle, not
  // in the keystroke that ended the search.
  if (index_) QTimer::singleShot(0, this, [old = std::move(index_)] {});
  index_.reset();
  positions_.clear();
  pages_.clear();
  endResetModel();
}

void PatientListModel::show_matches(std::shared_ptr<const archive::PatientIndex> index,
                                    const std::vector<uint32_t>& positions) {
  beginResetModel();
  index_ = std::move(index);
  positions_ = positions;
  ids_.clear();
  ids_.reserve(positions.size());
  for (const uint32_t at : positions) ids_.push_back(index_->id(at));
  shown_ = std::min(size(), PAGE_ROWS);
  pages_.clear();
  endResetModel();
}

qint64 PatientListModel::id(int row) const { return row >= 0 && row < size() ? ids_[static_cast<size_t>(row)] : 0; }

int PatientListModel::row_of(qint64 id) const {
  // std::greater matches the descending order. With ids 9, 7, 4, looking up 7 gives row 1, while 5
  // stops at 4 and gives -1.
  const auto it = std::lower_bound(ids_.begin(), ids_.end(), id, std::greater<>());
  return it != ids_.end() && *it == id ? static_cast<int>(it - ids_.begin()) : -1;
}

const QStringList& PatientListModel::cells(int row) const {
  const int page = row / PAGE_ROWS;
  auto it = pages_.find(page);
  // The page is stored only once read_page() has returned, so a read that throws leaves no entry
  // and the next request tries again.
  if (it == pages_.end()) it = pages_.emplace(page, read_page(page)).first;
  return it->second[static_cast<size_t>(row % PAGE_ROWS)];
}

std::vector<QStringList> PatientListModel::read_page(int page) const {
  const size_t first = static_cast<size_t>(page) * PAGE_ROWS;
  // The last page may be short: with 2500 ids, page 2 runs from 2048 to 2500 and holds 452 rows.
  const size_t end = std::min(ids_.size(), first + PAGE_ROWS);
  std::vector<QStringList> cells(end - first);
  const store::Records rows = archive::patient_page(ids_[first], ids_[end - 1]);
  // Both run newest first: walk them side by side, so that a listed patient
  // gone since keeps blank cells and one added in between is left out.
  size_t at = first;
  // With listed ids 9, 7, 4 and rows 9, 8, 4, row 8 stops at 7 and is dropped, then row 4 moves
  // past 7, whose cells stay empty.
  for (const store::Record& r : rows) {
    const qint64 id = r.integer(QStringLiteral("id")).value_or(0);
    while (at < end && ids_[at] > id) ++at;
    if (at == end) break;
    if (ids_[at] == id)
      cells[at - first] = {r.text(QStringLiteral("patient_no")), r.text(QStringLiteral("name")),
                           r.text(QStringLiteral("gender"))};
  }
  return cells;
}

int PatientListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

bool PatientListModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && shown_ < size(); }

void PatientListModel::fetchMore(const QModelIndex& parent) {
  // Row shown_ is the first hidden one, so this adds just the page that holds it.
  if (canFetchMore(parent)) reveal(shown_);
}

void PatientListModel::reveal(int row) {
  if (row < shown_ || shown_ >= size()) return;
  // Rounds up to a whole page, capped at the list's end. Of 3000 rows with 1024 shown, row 1024
  // reveals up to 2048 and row 2999 up to 3000.
  const int to = std::min(size(), (std::min(row, size() - 1) / PAGE_ROWS + 1) * PAGE_ROWS);
  beginInsertRows({}, shown_, to - 1);
  shown_ = to;
  endInsertRows();
}

int PatientListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headings().size());
}

QVariant PatientListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) return {};
  // A page that cannot be read shows blank and is read again when next
  // asked for; the error goes to standard error like that of any handler.
  if (index_) {
    const archive::PatientEntry p = index_->at(positions_[static_cast<size_t>(index.row())]);
    return index.column() == 0 ? p.patient_no : index.column() == 1 ? p.name : p.gender;
  }
  QString text;
  // value() gives an empty string for a row without cells, where at() would be out of range.
  ui::guarded([&] { text = cells(index.row()).value(index.column()); })();
  return text;
}

QVariant PatientListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= headings().size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return headings().at(section);
  return {};
}
