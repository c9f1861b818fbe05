#pragma once
#include <QWidget>

class QLabel;
class QTreeWidget;

// The newest 500 operation-log entries as they were when it was opened.
class LogViewer : public QWidget {
  Q_OBJECT
 public:
  explicit LogViewer(QWidget* owner);
  QTreeWidget* table() const { return table_; }
  QLabel* count_label() const { return count_; }

 private:
  QTreeWidget* table_;
  QLabel* count_;
};
