/*
 * Shows the program's message boxes, text prompt and file dialogs, or hands each request to an
 * installed handler that answers in the user's place. The asking functions test g_handler first,
 * and a Qt dialog runs only when none is set. Real file dialogs go through file_dialog and
 * run_file_dialog, which stores the chosen folder so that the next one opens there. Handler and
 * folder are plain globals without a lock, so calls belong on the GUI thread.
 */
#include "gui/kit/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <algorithm>

namespace ui {
namespace {

DialogHandler g_handler;
// activeWindow() is null when no window of the program is active; the dialog then has no parent.
QWidget* owner(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }
QString g_last_folder;

// Remembers the folder of a chosen file for the next dialog.
void remember(const QStringList& files) {
  // A cancelled dialog gives an empty list, a cancelled single-file handler call a list of one
  // empty string; both keep the old folder. Only the first file counts: /a/b/c.png stores /a/b.
  if (!files.isEmpty() && !files.front().isEmpty()) g_last_folder = QFileInfo(files.front()).absolutePath();
}

QStringList file_dialog(QWidget* parent, const QString& title, const QString& filter, QFileDialog::FileMode mode,
                        QFileDialog::AcceptMode accept, const QString& suggested = {}) {
  QFileDialog dlg(owner(parent), title, file_dialog_folder(), filter);
  dlg.setFileMode(mode);
  dlg.setAcceptMode(accept);
  if (!suggested.isEmpty()) dlg.selectFile(suggested);
  return run_file_dialog(dlg);
}

void box(QMessageBox::Icon icon, const QString& kind, const QString& title, const QString& message, QWidget* parent) {
  if (g_handler) {
    g_handler({kind, title, message, {}});
    return;
  }
  QMessageBox mb(icon, title, message, QMessageBox::Ok, owner(parent));
  mb.exec();
}

}  // namespace

void set_dialog_handler(DialogHandler handler) { g_handler = std::move(handler); }

QString file_dialog_folder() {
  if (!g_last_folder.isEmpty() && QFileInfo(g_last_folder).isDir()) return g_last_folder;
  // Qt may name a folder that was never created, hence the isDir() test.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

QStringList run_file_dialog(QFileDialog& dialog) {
  dialog.setViewMode(QFileDialog::Detail);
  // Wide enough for the name, size, type and date columns side by side.
  dialog.resize(std::max(dialog.width(), 900), std::max(dialog.height(), 560));
  // Leaves before selectedFiles(), which can name something even when the user cancelled.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  remember(files);
  return files;
}

bool confirm(const QString& title, const QString& message, QWidget* parent) {
  if (g_handler) return g_handler({QStringLiteral("confirm"), title, message, {}}).toBool();
  QMessageBox mb(QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No, owner(parent));
  // Pressing Enter straight away declines, so agreeing takes a deliberate choice.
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

std::optional<QString> ask_text(const QString& title, const QString& label, const QString& initial, QWidget* parent) {
  if (g_handler) {
    const QVariant v = g_handler({QStringLiteral("text"), title, label, initial});
    // Tested before toString(), which would turn a cancel into the same empty text as an empty
    // entry.
    if (v.isNull()) return std::nullopt;
    return v.toString();
  }
  bool ok = false;
  const QString s = QInputDialog::getText(owner(parent), title, label, QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return s;
}

QString open_file(const QString& title, const QString& filter, QWidget* parent) {
  if (g_handler) {
    const QString chosen = g_handler({QStringLiteral("open"), title, filter, {}}).toString();
    // The handler path bypasses run_file_dialog, so it has to store the folder itself.
    remember({chosen});
    return chosen;
  }
  // value(0) turns the empty list of a cancelled dialog into an empty string instead of reading
  // out of range.
  return file_dialog(parent, title, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen).value(0);
}

QStringList open_files(const QString& title, const QString& filter, QWidget* parent) {
  if (g_handler) {
    const QStringList chosen = g_handler({QStringLiteral("open_many"), title, filter, {}}).toStringList();
    remember(chosen);
    return chosen;
  }
  return file_dialog(parent, title, filter, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
}

// With a real dialog Qt by default asks before an existing file is replaced; a handler's answer is
// returned without that question.
QString save_file(const QString& title, const QString& filter, const QString& suggested, QWidget* parent) {
  if (g_handler) {
    const QString chosen = g_handler({QStringLiteral("save"), title, filter, suggested}).toString();
    remember({chosen});
    return chosen;
  }
  // A bare suggested name is proposed in the dialog's folder.
  return file_dialog(parent, title, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave, suggested).value(0);
}

}  // namespace ui
