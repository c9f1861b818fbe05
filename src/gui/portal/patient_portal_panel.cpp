/*
 * Lays out the patient view as a header, a warning banner and a scrolling two-column grid of six
 * sections, then passes the current patient's data and the public actions on to them. build
 * creates the sections once and keeps a pointer to each; refresh reads the diary and tells the
 * sections to show the patient again. The home and diary sections get a callback to refresh, so an
 * entry stored in one of them reaches the others as well.
 */
#include "gui/portal/patient_portal_panel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/kit/pack_layout.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/portal/diary_section.h"
#include "gui/portal/home_section.h"
#include "gui/portal/photos_section.h"
#include "gui/portal/talk_sections.h"
#include "gui/portal/weekly_report_section.h"

// Leaves the sections built but without patient data; that arrives with the first refresh.
PatientPortalPanel::PatientPortalPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("PatientPortalPanel"));
  build();
}

void PatientPortalPanel::build() {
  ui::page_header(this, QStringLiteral("患者端（医生视角演示）"),
                  QStringLiteral("模拟患者旅程视图，用于会诊讲解与体验评估，非真实患者入口"));
  auto* banner =
      new QLabel(QStringLiteral("⚠ 本页为医生端「患者视角」演示 / "
                                "预览——用于会诊讲解与患者旅程评估，非真实患者入口；患者日常自报闭环未实现。"),
                 this);
  banner->setObjectName(QStringLiteral("portal_banner"));
  banner->setFont(ui::font(9));
  banner->setWordWrap(true);
  banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  banner->setContentsMargins(10, 6, 10, 6);
  banner->setStyleSheet(QStringLiteral("QLabel { background: #FEF5E7; color: %1; }").arg(QLatin1String(ui::ACCENT_D)));
  ui::place(this, banner, QMargins(ui::PAD_X, 0, ui::PAD_X, 4));

  QWidget* inner = ui::add_scroll(this, false);
  grid_ = new QWidget(inner);
  grid_->setObjectName(QStringLiteral("portal_grid"));
  auto* grid = new QGridLayout(grid_);
  grid->setContentsMargins(6, 0, 6, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  ui::place(inner, grid_);
  // This runs while the calling section is still inside its submit method. refresh must therefore
  // update the sections in place and not delete or recreate them.
  const auto saved = [this] { refresh(); };
  // The assignment inside the return does two jobs: it keeps the typed pointer for refresh and the
  // forwarding methods, and hands the widget to _section for the layout. Capturing by reference
  // works because _section calls the function before it returns.
  _section(0, QStringLiteral("我的健康"), [&](QWidget* box) { return home_ = new HomeSection(box, app, saved); });
  _section(1, QStringLiteral("症状日记"),
           [&](QWidget* box) { return diary_section_ = new DiarySection(box, app, saved); });
  _section(2, QStringLiteral("进展影像"), [&](QWidget* box) { return photos_ = new PhotosSection(box, app); });
  _section(3, QStringLiteral("健康周报"), [&](QWidget* box) { return report_ = new WeeklyReportSection(box, app); });
  _section(4, QStringLiteral("分型科普"), [&](QWidget* box) { return education_ = new EducationSection(box, app); });
  _section(5, QStringLiteral("联系医生"), [&](QWidget* box) { return messages_ = new MessagesSection(box, app); });
  // Nothing is read yet: the main window refreshes a panel each time it
  // shows it, and this one is hidden at login, where reading the newest
  // patient's records and decoding a photo preview would only delay the
  // main window.
}

// Places the box by its number, left to right and then down: order 3 goes to row 3 / 2 = 1, column
// 3 % 2 = 1, and order 4 to row 2, column 0. The number is also part of the object name, so
// changing the order renames the boxes.
void PatientPortalPanel::_section(int order, const QString& title, const std::function<QWidget*(QWidget*)>& make) {
  auto* box = new QGroupBox(title, grid_);
  box->setObjectName(QStringLiteral("portal_section_%1").arg(order));
  box->setAccessibleName(title);
  // Ignored width: both columns are equal at every width, whatever their content asks.
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(5, 3, 5, 3);
  lay->setSpacing(0);
  lay->addWidget(make(box));
  // The stretch takes up the spare height when the neighbouring box is taller, so the section
  // stays at the top.
  lay->addStretch(1);
  static_cast<QGridLayout*>(grid_->layout())->addWidget(box, order / 2, order % 2);
}

void PatientPortalPanel::refresh() {
  // The diary is read once and shared by the tiles, reminders, diary and report.
  diary_ = portal::diary_rows(pid());
  home_->show_patient(diary_);
  diary_section_->show_patient(diary_);
  photos_->show_patient();
  report_->show_patient(diary_);
  education_->show_patient();
  messages_->show_patient();
}

// The actions below are forwarded unchanged; the sections do the checks and show the messages.
void PatientPortalPanel::submit_checkin() { home_->submit_checkin(); }
void PatientPortalPanel::submit_diary() { diary_section_->submit_diary(); }
void PatientPortalPanel::gen_report() { report_->gen_report(); }
void PatientPortalPanel::send_msg(bool as_doctor) { messages_->send_msg(as_doctor); }
void PatientPortalPanel::show_photo(const store::Record* row) { photos_->show_photo(row); }
bool PatientPortalPanel::preview_pending() const { return photos_->preview_pending(); }
void PatientPortalPanel::view_photo() { photos_->view_photo(); }
void PatientPortalPanel::compare_photos() { photos_->compare_photos(); }
