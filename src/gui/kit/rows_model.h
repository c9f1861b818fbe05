#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace ui {

// One table row: its cell texts, an optional key (such as the row id in the
// database) and optional text and background colours and font for the whole row.
struct Row {
  QStringList cells;
  QVariant key;
  QColor fg;                                 // invalid: the table's text colour
  QColor bg;                                 // invalid: the table's background
  std::optional<QFont> font = std::nullopt;  // none: the table's font
};

// A table of plain text rows for the item views, cheap to fill with tens of
// thousands of rows (set_rows resets the model once).
class RowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int KeyRole = Qt::UserRole + 1;  // data(index, KeyRole) is the row's key

  explicit RowsModel(QStringList headings = {}, QObject* parent = nullptr);

  void set_headings(const QStringList& headings);
  const QStringList& headings() const { return headings_; }

  void set_rows(std::vector<Row> rows);
  void append(Row row);
  void set_row(int i, Row row);
  void set_row_colors(int i, const QColor& fg, const QColor& bg);
  void clear();

  int size() const { return static_cast<int>(rows_.size()); }
  const Row& row(int i) const { return rows_.at(static_cast<size_t>(i)); }
  QVariant key(int i) const;
  // The first row whose key equals `key`, or -1.
  int find_key(const QVariant& key) const;

  // Horizontal alignment of a column's cells (left by default).
  void set_alignment(int column, Qt::Alignment align);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QStringList headings_;
  std::vector<Row> rows_;
  std::vector<Qt::Alignment> align_;
};

}  // namespace ui
