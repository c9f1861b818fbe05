/*
 * Serves rows of text, with one key, colour pair and font per row, to Qt's item views. Changes go
 * through the setters, which alter the stored rows and send the matching model signal, so that
 * views stay in step; data() then answers the views from rows_ and align_. The number of columns
 * comes from the headings alone, not from the cells.
 */
#include "gui/kit/rows_model.h"

namespace ui {

RowsModel::RowsModel(QStringList headings, QObject* parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)) {}

void RowsModel::set_headings(const QStringList& headings) {
  beginResetModel();
  headings_ = headings;
  endResetModel();
}

// A reset makes views drop their selection and current row. To change single rows and keep both,
// use set_row() or append().
void RowsModel::set_rows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void RowsModel::append(Row row) {
  // The position must be announced before the row is stored: with 3 rows present, the new one is
  // first and last of the range 3 to 3.
  const int at = size();
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
}

void RowsModel::set_row(int i, Row row) {
  if (i < 0 || i >= size()) return;
  rows_[static_cast<size_t>(i)] = std::move(row);
  Q_EMIT dataChanged(index(i, 0), index(i, std::max(0, columnCount() - 1)));
}

// Cells, key and font stay as they are. An invalid colour returns the row to the table's own.
void RowsModel::set_row_colors(int i, const QColor& fg, const QColor& bg) {
  if (i < 0 || i >= size()) return;
  rows_[static_cast<size_t>(i)].fg = fg;
  rows_[static_cast<size_t>(i)].bg = bg;
  Q_EMIT dataChanged(index(i, 0), index(i, std::max(0, columnCount() - 1)), {Qt::ForegroundRole, Qt::BackgroundRole});
}

void RowsModel::clear() { set_rows({}); }

QVariant RowsModel::key(int i) const { return i >= 0 && i < size() ? row(i).key : QVariant(); }

// Scans from the top, so the cost grows with the number of rows.
int RowsModel::find_key(const QVariant& key) const {
  for (int i = 0; i < size(); ++i)
    if (rows_[static_cast<size_t>(i)].key == key) return i;
  return -1;
}

void RowsModel::set_alignment(int column, Qt::Alignment align) {
  if (column < 0) return;
  // Columns skipped over are filled with left: aligning column 2 first gives three entries.
  if (align_.size() <= static_cast<size_t>(column)) align_.resize(static_cast<size_t>(column) + 1, Qt::AlignLeft);
  align_[static_cast<size_t>(column)] = align;
  // An empty model has no index to report.
  if (size() > 0) Q_EMIT dataChanged(index(0, column), index(size() - 1, column), {Qt::TextAlignmentRole});
}

// A valid parent means a cell, and cells have no children in a table.
int RowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

int RowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= size()) return {};
  const Row& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      // A row may hold fewer cells than there are headings; the missing ones show as empty text.
      return index.column() < r.cells.size() ? r.cells.at(index.column()) : QString();
    case Qt::ForegroundRole:
      return r.fg.isValid() ? QVariant(r.fg) : QVariant();
    case Qt::BackgroundRole:
      return r.bg.isValid() ? QVariant(r.bg) : QVariant();
    case Qt::FontRole:
      return r.font ? QVariant(*r.font) : QVariant();
    case Qt::TextAlignmentRole: {
      const auto c = static_cast<size_t>(index.column());
      const Qt::Alignment h = c < align_.size() ? align_[c] : Qt::Alignment(Qt::AlignLeft);
      return static_cast<int>(h | Qt::AlignVCenter);
    }
    case KeyRole:
      return r.key;
    default:
      return {};
  }
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return headings_.at(section);
  if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags RowsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

}  // namespace ui
