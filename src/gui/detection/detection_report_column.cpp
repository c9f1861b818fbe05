/*
 * Shows a patient's attached report image, scaled to its frame, above a text report that can be
 * folded out. A refresh clears the image state, looks up the latest attachment, decodes and scales
 * it, then draws the text sections afresh. The image state is the picture row, the decoded picture
 * and the copy scaled for the frame; resizing the frame renews only that copy. Uploading first
 * asks the injected patient check, while removal and the full-size viewer act on the row kept by
 * the last load or upload.
 */
#include "gui/detection/detection_report_column.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/detection/report_attachment.h"
#include "core/report/image_layout.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/oplog.h"
#include "core/store/paths.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/flow_layout.h"
#include "gui/kit/guard.h"
#include "gui/kit/images.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/pictures/picture.h"
#include "gui/report/report_window.h"
#include "gui/shell/base_panel.h"

namespace {

const QString PLACEHOLDER = QStringLiteral("（可上传外部毛发报告单图片，双击放大预览）");
const QString SHOW_TEXT = QStringLiteral("显示文字报告 ▾");
const QString HIDE_TEXT = QStringLiteral("隐藏文字报告 ▴");
constexpr int HOLDER_HEIGHT = 240;

}  // namespace

// Only the image frame gets a stretch factor, so it takes the spare height. No patient data is
// read here: the placeholder stays until refresh_report() or load_report_image() runs.
// require_patient is called later without a test, so it must hold a function.
DetectionReportColumn::DetectionReportColumn(QWidget* parent, AppState& app, PatientCheck require_patient)
    : QWidget(parent), app_(app), require_patient_(std::move(require_patient)) {
  setObjectName(QStringLiteral("report_column"));
  QFrame* card = ui::card(this, 0, 0, true, QStringLiteral("毛发检测报告单（皮肤镜）"));
  QVBoxLayout* lay = ui::card_content(card, 10, 6);
  lay->setSpacing(0);
  QWidget* content = lay->parentWidget();

  // The tool row wraps where the column is too narrow for it.
  auto* tool_row = new QWidget(content);
  tool_row->setAttribute(Qt::WA_TranslucentBackground);
  auto* tools = new ui::FlowLayout(tool_row, 4, 4);
  tools->addWidget(ui::btn_ghost(tool_row, QStringLiteral("上传报告图片"), [this] { upload_report_image(); }));
  tools->addWidget(ui::btn_ghost(tool_row, QStringLiteral("移除图片"), [this] { remove_report_image(); }));
  toggle_btn_ = ui::btn_ghost(tool_row, SHOW_TEXT, [this] { toggle_report_text(); });
  toggle_btn_->setObjectName(QStringLiteral("report_text_toggle"));
  tools->addWidget(toggle_btn_);
  file_label_ = new QLabel(tool_row);
  file_label_->setObjectName(QStringLiteral("report_file_label"));
  // A file name could contain characters that automatic detection would take for rich text; plain
  // text shows them unchanged.
  file_label_->setTextFormat(Qt::PlainText);
  file_label_->setFont(ui::font(9));
  file_label_->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: transparent; }").arg(QLatin1String(ui::MUTED)));
  file_label_->setContentsMargins(2, 0, 0, 0);  // 6 pixels from the buttons with the row's spacing
  file_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tools->addWidget(file_label_);
  lay->addWidget(tool_row);
  lay->addSpacing(4);

  // The image frame takes whatever height columns A and B leave: its label
  // asks for no room of its own, so a large picture never stretches the row.
  image_frame_ = new QFrame(content);
  image_frame_->setObjectName(QStringLiteral("report_image_frame"));
  image_frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* frame_lay = new QVBoxLayout(image_frame_);
  frame_lay->setContentsMargins(0, 0, 0, 0);
  image_label_ = new QLabel(PLACEHOLDER, image_frame_);
  image_label_->setObjectName(QStringLiteral("report_image_label"));
  image_label_->setAccessibleName(QStringLiteral("毛发报告单图片"));
  image_label_->setAccessibleDescription(PLACEHOLDER);
  image_label_->setTextFormat(Qt::PlainText);
  image_label_->setAlignment(Qt::AlignCenter);
  image_label_->setWordWrap(true);
  image_label_->setFont(ui::font(9));
  image_label_->setStyleSheet(
      QStringLiteral("QLabel { background: %1; color: %2; }").arg(QLatin1String(ui::SURF), QLatin1String(ui::MUTED)));
  // A label that asked for its pixmap's size would feed each fit back into the frame and from
  // there into the next fit.
  image_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // The label is watched for double clicks and the frame for resizes; eventFilter() tells them
  // apart by object.
  image_label_->installEventFilter(this);
  frame_lay->addWidget(image_label_);
  image_frame_->installEventFilter(this);
  lay->addWidget(image_frame_, 1);

  text_holder_ = new QFrame(content);
  text_holder_->setObjectName(QStringLiteral("report_text_holder"));
  text_holder_->setFixedHeight(HOLDER_HEIGHT);
  text_inner_ = ui::add_scroll(text_holder_, true);
  text_holder_->hide();
  // The holder sits 4 pixels below the image frame while it is shown.
  holder_gap_ = new QWidget(content);
  holder_gap_->setFixedHeight(4);
  holder_gap_->hide();
  lay->addWidget(holder_gap_);
  lay->addWidget(text_holder_);
}

DetectionReportColumn::~DetectionReportColumn() {
  // The frames outlive this object's own part of the destruction: stop
  // watching them first.
  if (image_frame_) image_frame_->removeEventFilter(this);
  if (image_label_) image_label_->removeEventFilter(this);
}

// A resize is passed on after the refit, while a double click on the label is consumed.
// ui::guarded() returns a wrapped handler, which the second pair of parentheses runs at once.
bool DetectionReportColumn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == image_frame_.data()) {
    ui::guarded([this] { _fit_report_image(); })();
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == image_label_) {
    ui::guarded([this] { open_report_image_full(); })();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Clearing the row matters as much as clearing the pixels: removal and the full-size viewer take a
// set report_row_ to mean that there is a picture to act on.
void DetectionReportColumn::reset_report_image() {
  report_row_.reset();
  report_loaded_ = QImage();
  report_scaled_ = QImage();
  image_label_->setPixmap(QPixmap());
  ui::show_message(image_label_, PLACEHOLDER);
  file_label_->clear();
}

void DetectionReportColumn::refresh_report() {
  load_report_image();
  // Empty the text report's area, then draw it afresh, shown or not.
  ui::clear_widget(text_inner_);
  const PatientId p = pid();
  if (!p) {
    auto* hint = new QLabel(NO_PATIENT, text_inner_);
    hint->setObjectName(QStringLiteral("report_text_hint"));
    hint->setFont(ui::font(9));
    hint->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(ui::MUTED)));
    hint->setContentsMargins(0, 4, 0, 4);
    // A widget takes only one layout, so one left from an earlier drawing is reused.
    auto* lay = qobject_cast<QBoxLayout*>(text_inner_->layout());
    if (!lay) lay = new QVBoxLayout(text_inner_);
    lay->addWidget(hint, 0, Qt::AlignLeft | Qt::AlignTop);
    return;
  }
  report::_render_widget(text_inner_, report::report_sections(report::collect_report_data(app_.user, *p)));
}

// The reset comes first, so that each early return leaves the placeholder and not the previous
// patient's picture. A row whose picture is not present counts as no attachment and gives no
// warning.
void DetectionReportColumn::load_report_image() {
  reset_report_image();
  const PatientId p = pid();
  if (!p) return;
  const std::optional<store::PictureRow> latest = report_attachment::latest_image(*p);
  if (!latest || !store::pictures_present({*latest}).front()) return;
  // Kept before decoding, so that a picture that cannot be read can still be removed.
  report_row_ = latest;
  file_label_->setText(QFileInfo(latest->stored_path).fileName());
  show_report_image(*latest);
}

void DetectionReportColumn::show_report_image(const store::PictureRow& row) {
  pictures::Picture pic = pictures::load_picture(row, {});
  if (pic.image.isNull()) {
    ui::warn(QStringLiteral("预览失败"), QStringLiteral("图片读取失败：") + pic.error, this);
    return;
  }
  report_loaded_ = std::move(pic.image);
  // _fit_report_image() keeps a scaled copy whose size already matches. Without this reset,
  // replacing an 800 by 600 picture with another of that size would leave the old one on show.
  report_scaled_ = QImage();
  _fit_report_image();
}

// Does nothing without a picture or while the frame has no usable size; the resize event that
// gives it room calls this again.
void DetectionReportColumn::_fit_report_image() {
  if (report_loaded_.isNull() || !image_frame_) return;
  const QSize size = report::fit_in_frame(report_loaded_.size(), image_frame_->size());
  if (size.isEmpty()) return;
  if (!report_scaled_.isNull() && report_scaled_.size() == size) return;
  // Always from the loaded picture, never from the previous scaled copy.
  report_scaled_ = ui::lanczos_resize(report_loaded_, size);
  // The text goes first: a QLabel holds either text or a pixmap, and setting a text later would
  // drop the picture.
  ui::show_message(image_label_, QString());
  image_label_->setPixmap(QPixmap::fromImage(report_scaled_));
}

void DetectionReportColumn::upload_report_image() {
  const PatientId p = require_patient_(NO_PATIENT);
  if (!p) return;
  const QString src =
      ui::open_file(QStringLiteral("选择毛发报告单图片"),
                    QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tiff);;所有文件 (*.*)"), this);
  if (src.isEmpty()) return;
  try {
    // The returned row replaces the one held, so removal and the viewer act on the new picture
    // without a reload.
    report_row_ = report_attachment::attach_image(*p, src, store::today(), pictures::make_thumbnail);
    store::log_action(app_.user, QStringLiteral("上传报告图片"), QStringLiteral("患者"),
                      QStringLiteral("id=%1").arg(*p));
    file_label_->setText(QFileInfo(report_row_->stored_path).fileName());
    show_report_image(*report_row_);
    ui::info(QStringLiteral("上传"), QStringLiteral("毛发报告单图片已上传"), this);
  } catch (const std::exception& e) {
    ui::warn(QStringLiteral("上传失败"), QStringLiteral("报告图片上传出错：") + QString::fromUtf8(e.what()), this);
  }
}

void DetectionReportColumn::remove_report_image() {
  if (!report_row_) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("当前没有可移除的报告图片"), this);
    return;
  }
  if (!ui::confirm(QStringLiteral("确认移除"), QStringLiteral("确定移除当前毛发报告单图片？"), this)) return;
  try {
    // A copy, because reset_report_image() clears the row while the path is still needed for the
    // closing message.
    const QString path = report_row_->stored_path;
    const PatientId p = pid();
    // Unregistering goes before the file: if it throws, the file has not been touched.
    report_attachment::unregister_image(p, path);
    const bool left = store::remove_image_file(path, p.value_or(-1)) == store::ImageRemoval::LeftAlone;
    reset_report_image();
    store::log_action(app_.user, QStringLiteral("移除报告图片"), QStringLiteral("患者"),
                      QStringLiteral("id=%1").arg(p ? QString::number(*p) : QString()));
    ui::info(QStringLiteral("移除"),
             QStringLiteral("报告图片已移除") + store::left_alone_text(left ? QStringList{path} : QStringList()), this);
  } catch (const std::exception& e) {
    ui::warn(QStringLiteral("移除失败"), QString::fromUtf8(e.what()), this);
  }
}

void DetectionReportColumn::toggle_report_text() {
  // isHidden() tells the holder's own state; isVisible() would also be false while a parent is
  // hidden, and the text would then unfold instead of fold.
  if (!text_holder_->isHidden()) {
    text_holder_->hide();
    holder_gap_->hide();
    toggle_btn_->setText(SHOW_TEXT);
  } else {
    text_holder_->setFixedHeight(HOLDER_HEIGHT);
    holder_gap_->show();
    text_holder_->show();
    toggle_btn_->setText(HIDE_TEXT);
  }
}

void DetectionReportColumn::open_report_image_full() {
  if (!report_row_) return;
  QString file;
  try {
    // The viewer gets the stored file, not the scaled copy, so it can show full detail.
    file = store::picture_file(*report_row_);
  } catch (const std::exception& e) {
    ui::warn(QStringLiteral("预览失败"), QStringLiteral("图片读取失败：%1").arg(QString::fromUtf8(e.what())), this);
    return;
  }
  report::open_image_viewer(this, file);
}
