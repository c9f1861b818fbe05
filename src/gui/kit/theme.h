#pragma once
#include <QFont>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QApplication;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The palette, fonts, global styles and stock builders of every window.
namespace ui {

inline constexpr const char* PRIMARY = "#3498DB";
inline constexpr const char* PRIMARY_D = "#2980B9";
inline constexpr const char* PRIMARY_L = "#D6EAF8";
inline constexpr const char* ACCENT = "#E67E22";
inline constexpr const char* ACCENT_D = "#D35400";
inline constexpr const char* BG = "#ECF0F1";
inline constexpr const char* SURF = "#FFFFFF";
inline constexpr const char* BORDER = "#DCDDE1";
inline constexpr const char* TEXT = "#2C3E50";
inline constexpr const char* MUTED = "#7F8C8D";
inline constexpr const char* SIDE_BG = "#2C3E50";
inline constexpr const char* SIDE_BG2 = "#34495E";
inline constexpr const char* SIDE_TXT = "#D6DBDF";
inline constexpr const char* SIDE_ACT = "#3498DB";
inline constexpr const char* SUCCESS = "#27AE60";
inline constexpr const char* DANGER = "#E74C3C";
inline constexpr const char* WARNING = "#F39C12";

inline constexpr std::array<const char*, 8> CHART_PALETTE = {"#3498DB", "#E74C3C", "#27AE60", "#9B59B6",
                                                             "#E67E22", "#1ABC9C", "#F39C12", "#34495E"};

inline constexpr const char* FONT = "Microsoft YaHei";
inline constexpr int PAD_X = 14;
inline constexpr int PAD_Y = 12;

// FONT at a point size; falls back to Noto Sans CJK SC where it is missing.
QFont font(int point_size, bool bold = false);
QFont FONT_B();  // FONT 10 bold
QFont FONT_T();  // FONT 11 bold

// Reads the system's font configuration on a thread of its own while
// start-up goes on (the database, the connection to the display): parsing
// it is the largest part of the first text's measuring, which the login
// window would otherwise wait for. Called once, as early as possible;
// harmless if the toolkit reads it first.
void read_font_configuration_early();

// Installs the global style sheet, the fonts, Qt's Chinese translations and
// the input rules (ui/input_rules.h).
// Called once, after the QApplication exists and before any widget.
void setup(QApplication& app);
// The application style sheet that setup() installs.
QString style_sheet();

// Sizes the window and centres it on its screen (floor division, so a
// window larger than the screen overlaps both edges equally).
void center_window(QWidget* window, int w, int h);

// The frame a window manager puts around a window's client area (title bar
// above, borders on the other sides), assumed where no window on show tells.
inline constexpr QMargins FRAME_GUESS{8, 32, 8, 8};
// Where the client area of a window that wants `wanted` pixels goes, with
// `frame` around it: the whole frame no larger than `available` (the
// screen's work area) and wholly inside it, centred on `owner` (the owner's
// frame) when there is one, otherwise on `available`.
QRect fitted_window(QSize wanted, const QRect& available, const std::optional<QRect>& owner, const QMargins& frame);
// The frame around `window`: its own once shown, otherwise that of the
// visible, unmaximised window it belongs to, otherwise FRAME_GUESS.
QMargins frame_margins(const QWidget* window, const QWidget* owner);
// The largest client area a window of `owner`'s screen (or the primary one)
// can have with its frame on the screen.
QSize window_room(const QWidget* window, const QWidget* owner);
// Sizes and places a top-level window by fitted_window(), on the screen of
// `owner` (or the primary one).
void fit_window(QWidget* window, QSize wanted, QWidget* owner);
// Escape closes the window, as its close button does (so a closeEvent that
// asks first still asks).
void close_on_escape(QWidget* window);
// Where a window of `window` size goes on a screen of `screen` size.
QPoint center_position(QSize screen, QSize window);

// Builders. Those that place their result add it to the parent's vertical
// layout (created when the parent has none), stacked from the top.
QWidget* section(QWidget* parent, const QString& text, const char* bg = BG);
QFrame* card(QWidget* parent, int padx = 10, int pady = 10, bool fill = true, const QString& title = {},
             const char* title_accent = PRIMARY);
// The content frame of a card made by card(), `side` pixels from its sides
// and `topbottom` from its top and bottom; its vertical layout is returned.
QVBoxLayout* card_content(QWidget* card, int side, int topbottom);
QWidget* page_header(QWidget* parent, const QString& title, const QString& subtitle = {}, const char* accent = PRIMARY);
QWidget* empty_hint(QWidget* parent, const QString& text = QStringLiteral("暂无数据"), int pady = 24);
// A plain message placed in the parent's layout with `pady` pixels above and
// below it. The room is the layout's, so that the style sheet, which resets
// a widget's own margins when it polishes it, cannot take it away.
QLabel* notice(QWidget* parent, const QString& text, Qt::Alignment align = Qt::AlignLeft, int pady = 20);
// Buttons are returned unplaced; the command runs inside the handler guard.
QPushButton* btn_primary(QWidget* parent, const QString& text, std::function<void()> command);
QPushButton* btn_accent(QWidget* parent, const QString& text, std::function<void()> command);
QPushButton* btn_ghost(QWidget* parent, const QString& text, std::function<void()> command);
QPushButton* btn_danger(QWidget* parent, const QString& text, std::function<void()> command);
// A fixed 150 × 78 tile, appended to the parent's horizontal layout.
QFrame* stat_tile(QWidget* parent, const QString& label, const QString& value, const char* color = PRIMARY);
// Replaces the value text of a tile made by stat_tile.
void set_tile_value(QFrame* tile, const QString& value);
// Replaces a tile's label, value and value colour in place (no new widgets,
// so the page around it is not laid out again).
void set_tile(QFrame* tile, const QString& label, const QString& value, const char* color);

// The named button styles: "primary", "accent", "danger", or empty for the
// ordinary style (the builders set them; the login button uses it too).
void set_button_kind(QPushButton* button, const char* kind);
// Gives a button the builders' keyboard behaviour: reachable by Tab, and
// Enter or Space clicks it; its accessible name is its text.
void make_keyboard_button(QPushButton* button);
// Changes a button's text and its accessible name with it.
void set_button_text(QPushButton* button, const QString& text);

// A plain-text label in its own font and colour, on whatever ground it sits.
QLabel* text_label(QWidget* parent, const QString& text, const QFont& f, const char* color);
// Gives an existing label (such as a ui::WrapLabel) the same plain-text look.
QLabel* style_text(QLabel* label, const QFont& f, const char* color);
// A fixed w × h bar filled with one colour (accent bars of strips and headers).
QFrame* bar(QWidget* parent, const char* color, int w, int h);

// Names an input after its visible label: the label becomes its buddy and
// the input takes the label's text (trimmed) as accessible name.
QLabel* labelled(QLabel* label, QWidget* input);
// A form field: the caption (FONT 9, TEXT, on whatever ground) over the
// input, 3 pixels apart, the input stretched to the width; the caption
// labels the input (labelled). Appended to the parent's vertical layout.
QWidget* field(QWidget* parent, const QString& caption, QWidget* input);
// A one-line entry with the object name `name` and the text `text`, as a
// field under its caption; the entry is returned.
QLineEdit* entry_field(QWidget* parent, const QString& caption, const QString& name, const QString& text = {});

}  // namespace ui
