#include "app/patient_chooser.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/kit/guard.h"
#include "gui/kit/theme.h"

PatientChooser::PatientChooser(const store::Records& patients, QWidget* owner) : QDialog(owner) {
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
  col->addSpacing(6 + 8);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("patient_list"));
  list_->setAccessibleName(QStringLiteral("选择患者"));
  list_->setFont(ui::font(10));
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (const store::Record& r : patients) {
    auto* item = new QListWidgetItem(
        QStringLiteral("%1（%2）").arg(r.text(QStringLiteral("name")), r.text(QStringLiteral("patient_no"))));
    item->setData(Qt::UserRole, r.value(QStringLiteral("id")));
    list_->addItem(item);
  }
  connect(list_, &QListWidget::itemDoubleClicked, this, ui::guarded([this] { pick(); }));
  col->addWidget(list_, 1);
  col->addSpacing(8 + 6);
  QPushButton* ok = ui::btn_primary(this, QStringLiteral("选择并切换"), [this] { pick(); });
  ok->setObjectName(QStringLiteral("choose_button"));
  col->addWidget(ok);
  ui::center_window(this, 360, 440);
}

void PatientChooser::pick() {
  QListWidgetItem* item = list_->currentItem();
  if (!item || !item->isSelected()) return;
  chosen_ = item->data(Qt::UserRole).toLongLong();
  accept();
}
