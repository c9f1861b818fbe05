/*
 * Shows the program's message, question, text and file dialogs, or passes them to a handler when
 * one is set. Each function checks the handler first and returns its answer converted to the same
 * type the real dialog would give, so callers cannot tell the two apart. With a handler set, no
 * window opens.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace ui {
namespace {

// Shared by all dialogs; an empty handler brings the real ones back.
DialogHandler g_handler;

// Without a parent the active window owns the dialog, and that may be null as well.
QWidget* owner(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }

void box(QMessageBox::Icon icon, const QString& kind, const QString& title, const QString& message,
         QWidget* parent) {
  if (g_handler) {
    // The reply is ignored, since these boxes only inform.
    g_handler({kind, title, message, {}});
    return;
  }
  QMessageBox mb(icon, title, message, QMessageBox::Ok, owner(parent));
  mb.exec();
}

}  // namespace

void set_dialog_handler(DialogHandler handler) { g_handler = std::move(handler); }

bool confirm(const QString& title, const QString& message, QWidget* parent) {
  if (g_handler) return g_handler({QStringLiteral("confirm"), title, message, {}}).toBool();
  QMessageBox mb(QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No, owner(parent));
  // Enter pressed without thinking answers No; closing the box also counts as No.
  mb.setDefaultButton(QMessageBox::No);
  return mb.exec() == QMessageBox::Yes;
}

void info(const QString& title, const QString& message, QWidget* parent) {
  box(QMessageBox::Information, QStringLiteral("info"), title, message, parent);
}

void warn(const QString& title, const QString& message, QWidget* parent) {
  box(QMessageBox::Warning, QStringLiteral("warn"), title, message, parent);
}

void error(const QString& title, const QString& message, QWidget* parent) {
  box(QMessageBox::Critical, QStringLiteral("error"), title, message, parent);
}

std::optional<QString> ask_text(const QString& title, const QString& label, const QString& initial,
                                QWidget* parent) {
  if (g_handler) {
    const QVariant v = g_handler({QStringLiteral("text"), title, label, initial});
    // A null reply stands for Cancel.
    if (v.isNull()) return std::nullopt;
    return v.toString();
  }
  bool ok = false;
  const QString s = QInputDialog::getText(owner(parent), title, label, QLineEdit::Normal, initial, &ok);
  // Tells Cancel from an empty text that was accepted, which is returned as a value.
  if (!ok) return std::nullopt;
  return s;
}

QString open_file(const QString& title, const QString& filter, QWidget* parent) {
  // Cancelling gives an empty path, so callers must test for it.
  if (g_handler) return g_handler({QStringLiteral("open"), title, filter, {}}).toString();
  return QFileDialog::getOpenFileName(owner(parent), title, QString(), filter);
}

QStringList open_files(const QString& title, const QString& filter, QWidget* parent) {
  if (g_handler) return g_handler({QStringLiteral("open_many"), title, filter, {}}).toStringList();
  return QFileDialog::getOpenFileNames(owner(parent), title, QString(), filter);
}

QString save_file(const QString& title, const QString& filter, const QString& suggested, QWidget* parent) {
  if (g_handler) return g_handler({QStringLiteral("save"), title, filter, suggested}).toString();
  return QFileDialog::getSaveFileName(owner(parent), title, suggested, filter);
}

}  // namespace ui
