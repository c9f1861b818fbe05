/*
 * Copies the recent operation-log records into a table in a separate top-level window, once, while
 * the window is being constructed. Entries logged later do not appear in it; opening a new viewer
 * reads the log again. The window shows itself as the last step and destroys itself when closed.
 */
#include "gui/log/log_viewer.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/store/oplog.h"
#include "gui/kit/theme.h"

LogViewer::LogViewer(QWidget* owner) : QWidget(owner, Qt::Window) {
  // A plain pointer kept to this window is invalid once the user has closed it.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("log_viewer"));
  setWindowTitle(QStringLiteral("操作日志"));
  // A QWidget subclass paints a style-sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#log_viewer { background: %1; }").arg(QLatin1String(ui::BG)));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 0, 14, 8);
  col->setSpacing(0);
  col->addSpacing(12);
  auto* heading = new QLabel(QStringLiteral("操作日志（全程留痕）"), this);
  heading->setFont(ui::font(13, true));
  col->addWidget(heading);
  col->addSpacing(6 + 8);

  table_ = new QTreeWidget(this);
  table_->setObjectName(QStringLiteral("log_table"));
  table_->setAccessibleName(QStringLiteral("操作日志"));
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("操作"),
                           QStringLiteral("对象"), QStringLiteral("详情")});
  const int widths[] = {150, 90, 100, 90, 280};
  for (int i = 0; i < 5; ++i) table_->setColumnWidth(i, widths[i]);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QList<QTreeWidgetItem*> items;
  for (const store::Record& r : store::recent_actions()) {
    QStringList cells;
    // The field order must match the header labels above.
    for (const char* c : {"ts", "username", "action", "target", "detail"}) cells << r.text(QLatin1String(c));
    items.append(new QTreeWidgetItem(cells));
  }
  table_->addTopLevelItems(items);
  col->addWidget(table_, 1);
  col->addSpacing(8);

  // The tree owns the items by now, but the list still holds their pointers and so their number.
  count_ = new QLabel(QStringLiteral("共 %1 条记录").arg(items.size()), this);
  count_->setObjectName(QStringLiteral("log_count"));
  count_->setFont(ui::font(9));
  count_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::MUTED)));
  col->addWidget(count_);
  ui::center_window(this, 780, 480);
  ui::close_on_escape(this);
  show();
}
