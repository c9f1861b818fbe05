#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

// Every message box, question, text prompt and file dialog of the program
// goes through here, so that a test can answer them (see set_dialog_handler).
namespace ui {

bool confirm(const QString& title, const QString& message, QWidget* parent = nullptr);
void info(const QString& title, const QString& message, QWidget* parent = nullptr);
void warn(const QString& title, const QString& message, QWidget* parent = nullptr);
void error(const QString& title, const QString& message, QWidget* parent = nullptr);

// A one-line text prompt; none when cancelled.
std::optional<QString> ask_text(const QString& title, const QString& label, const QString& initial = {},
                                QWidget* parent = nullptr);

// File dialogs; `filter` in Qt's form ("图像 (*.png *.jpg);;所有文件 (*)").
// An empty text / list means the user cancelled.
QString open_file(const QString& title, const QString& filter, QWidget* parent = nullptr);
QStringList open_files(const QString& title, const QString& filter, QWidget* parent = nullptr);
QString save_file(const QString& title, const QString& filter, const QString& suggested = {},
                  QWidget* parent = nullptr);

// The folder the next file dialog opens in: the folder of the last file
// chosen in this run while it still exists, else the user's picture
// folder, else the home folder.
QString file_dialog_folder();
// Opens a file dialog of the program: in file_dialog_folder(), in the
// detail view, large enough to show the size and type columns beside the
// names. Returns the chosen files (empty when cancelled) and remembers
// their folder.
QStringList run_file_dialog(QFileDialog& dialog);

// What a test sees of one dialog, and how it answers it.
struct DialogCall {
  QString kind;  // "confirm", "info", "warn", "error", "text", "open", "open_many", "save"
  QString title;
  QString text;     // the message, the prompt label, or the filter of a file dialog
  QString initial;  // the proposed text or file name, where there is one
};
// The answer: bool for confirm, QString (or a null QVariant for cancel) for
// text and file dialogs, QStringList for open_many; ignored for the boxes.
using DialogHandler = std::function<QVariant(const DialogCall&)>;

// Installs a handler in place of the real dialogs; an empty one restores them.
void set_dialog_handler(DialogHandler handler);

}  // namespace ui
