/*
 * Sets up the look of the application and builds the standard pieces its pages are made of.
 * setup() applies style, fonts, palette, translation, style sheet and input rules. The builders
 * mark widgets with properties such as "ui" and "kind", which selectors in style_sheet() match,
 * and with object names, by which the tile setters find their labels again. Sections, cards,
 * headers, hints, tiles and fields are put into the parent's layout by place() before they are
 * returned. The window functions work out sizes and positions with the window manager's frame
 * counted in.
 */
#include "gui/kit/theme.h"

#include <fontconfig/fontconfig.h>

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QVBoxLayout>
#include <thread>

#include "gui/kit/guard.h"
#include "gui/kit/input_rules.h"
#include "gui/kit/pack_layout.h"

// Q_INIT_RESOURCE declares its function in the enclosing namespace, so it
// is called from file scope.
static void init_theme_resources() { Q_INIT_RESOURCE(ui_theme); }

namespace ui {

namespace {

// Where "Microsoft YaHei" is missing (every Linux desktop), Noto Sans CJK SC
// draws the Chinese text and Noto Color Emoji the emoji.
const QStringList FONT_FALLBACKS = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")};

QString css_color(const char* c) { return QString::fromLatin1(c); }

// A plain label's own colour on whatever ground it sits.
QString label_style(const char* color) {
  return QStringLiteral("color: %1; background: transparent;").arg(css_color(color));
}

// A plain frame filled with one colour (the builders' bars and strips).
QFrame* color_frame(QWidget* parent, const char* color) {
  auto* f = new QFrame(parent);
  // A plain frame paints its palette's Window colour only with this switched on.
  f->setAutoFillBackground(true);
  QPalette pal = f->palette();
  pal.setColor(QPalette::Window, QColor(css_color(color)));
  f->setPalette(pal);
  return f;
}

// Enter and Return click a focused builder button, as Space already does.
class EnterClicks : public QObject {
 public:
  using QObject::QObject;
  // Returning true keeps the key from the button and its window, so a dialog's default button is
  // not clicked as well. A disabled button and a press with Ctrl, Shift or Alt take the normal
  // path.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* ke = static_cast<QKeyEvent*>(e);
      if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && ke->modifiers() == Qt::NoModifier) {
        if (auto* b = qobject_cast<QPushButton*>(watched); b && b->isEnabled()) {
          b->click();
          return true;
        }
      }
    }
    return QObject::eventFilter(watched, e);
  }
};

// One filter object serves all the buttons, as it keeps no state of its own. The application owns
// it; the QPointer turns null when it is deleted, and the next call makes a new one.
EnterClicks* enter_clicks() {
  static QPointer<EnterClicks> filter;
  if (!filter) filter = new EnterClicks(QCoreApplication::instance());
  return filter;
}

QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command, const char* kind) {
  auto* b = new QPushButton(text, parent);
  set_button_kind(b, kind);
  make_keyboard_button(b);
  // clicked() carries a bool that the command cannot take, so guarded() calls it without
  // arguments. An empty command is not connected, as calling it would throw. With b as the
  // context, the connection ends with the button.
  if (command) QObject::connect(b, &QPushButton::clicked, b, guarded(std::move(command)));
  return b;
}

// Rounds down where C++ division rounds towards zero: -5 / 2 gives -2 with a remainder, the signs
// differ, and the result becomes -3. b must not be 0.
int floor_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Replaces the label's whole style sheet, not just the colour. Plain text format shows characters
// such as < and & in names or notes as they are, instead of reading them as markup.
QLabel* style_text(QLabel* label, const QFont& f, const char* color) {
  label->setFont(f);
  label->setStyleSheet(label_style(color));
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* text_label(QWidget* parent, const QString& text, const QFont& f, const char* color) {
  return style_text(new QLabel(text, parent), f, color);
}

QFrame* bar(QWidget* parent, const char* color, int w, int h) {
  QFrame* b = color_frame(parent, color);
  b->setFixedSize(w, h);
  return b;
}

QFont font(int point_size, bool bold) {
  QFont f(QString::fromLatin1(FONT));
  // Qt tries the families in order, so a character the first one lacks is taken from the
  // fallbacks.
  f.setFamilies(QStringList{QString::fromLatin1(FONT)} + FONT_FALLBACKS);
  f.setPointSize(point_size);
  f.setBold(bold);
  return f;
}

QFont FONT_B() { return font(10, true); }
QFont FONT_T() { return font(11, true); }

// Returns the style sheet with its colour tokens filled in. The selectors on "ui" and "kind"
// depend on the exact strings the builders below set, and the image paths on the resources that
// setup() registers first.
QString style_sheet() {
  QString css = QStringLiteral(R"css(
QToolTip { background: @SURF@; color: @TEXT@; border: 1px solid @BORDER@; }

QTabWidget::pane { background: @BG@; border: none; }
QTabBar::tab { background: @BG@; color: @MUTED@; padding: 6px 12px; border: none; }
QTabBar::tab:hover { background: @PRIMARY_L@; color: @PRIMARY_D@; }
QTabBar::tab:selected { background: @SURF@; color: @PRIMARY_D@; }

QPushButton { background: @SURF@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 0px;
              padding: 5px 12px; }
QPushButton:hover, QPushButton:pressed { background: @PRIMARY_L@; }
QPushButton:focus { border-color: @PRIMARY@; }
QPushButton:disabled { color: #B4BCC2; }
QPushButton:checked { background: @PRIMARY@; color: white; border-color: @PRIMARY@; }

QPushButton[kind="primary"], QPushButton[kind="accent"], QPushButton[kind="danger"] {
  color: #FFFFFF; padding: 6px 13px; font-weight: bold; font-size: 10pt; }
QPushButton[kind="primary"] { background: @PRIMARY@; border: 1px solid @PRIMARY@; }
QPushButton[kind="primary"]:hover, QPushButton[kind="primary"]:pressed {
  background: @PRIMARY_D@; border-color: @PRIMARY_D@; }
QPushButton[kind="accent"] { background: @ACCENT@; border: 1px solid @ACCENT@; }
QPushButton[kind="accent"]:hover, QPushButton[kind="accent"]:pressed {
  background: @ACCENT_D@; border-color: @ACCENT_D@; }
QPushButton[kind="danger"] { background: @DANGER@; border: 1px solid @DANGER@; }
QPushButton[kind="danger"]:hover, QPushButton[kind="danger"]:pressed {
  background: #C0392B; border-color: #C0392B; }
QPushButton[kind="primary"]:focus, QPushButton[kind="accent"]:focus, QPushButton[kind="danger"]:focus {
  border-color: @TEXT@; }
QPushButton[kind="primary"]:disabled { background: #A9CCE3; border-color: #A9CCE3; color: #F2F9FD; }
QPushButton[kind="accent"]:disabled { background: #F0C8A0; border-color: #F0C8A0; }
QPushButton[kind="danger"]:disabled { background: #F1B0A8; border-color: #F1B0A8; }

QTreeView, QTableView { background: @SURF@; color: @TEXT@; border: none;
  selection-background-color: @PRIMARY@; selection-color: #FFFFFF; }
QTreeView::item { height: 26px; }
QHeaderView { background: @PRIMARY_L@; border: none; }
QHeaderView::section { background: @PRIMARY_L@; color: @PRIMARY_D@; font-weight: bold; border: none;
  padding: 4px 6px; }
QHeaderView::section:hover { background: @PRIMARY_L@; }

QComboBox { background: @SURF@; color: @TEXT@; border: 1px solid @BORDER@; padding: 3px; }
QComboBox:focus { border-color: @PRIMARY@; }
QComboBox QAbstractItemView { background: @SURF@; color: @TEXT@; border: 1px solid @BORDER@;
  selection-background-color: @PRIMARY_L@; selection-color: @PRIMARY_D@; }
QComboBox QLineEdit { border: none; padding: 0px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; border: none;
  width: 18px; }
QComboBox::down-arrow { image: url(:/folivra/arrow_down.xpm); }

QLineEdit { background: @SURF@; color: @TEXT@; border: 1px solid @BORDER@; padding: 4px; }
QLineEdit:focus { border-color: @PRIMARY@; }

QCheckBox, QRadioButton { color: @TEXT@; }
QCheckBox { spacing: 6px; }
QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid #95A5A6; border-radius: 2px;
  background: @SURF@; }
QCheckBox::indicator:hover, QCheckBox::indicator:focus { border-color: @PRIMARY@; }
QCheckBox::indicator:checked { background: @PRIMARY@; border-color: @PRIMARY@;
  image: url(:/folivra/check.xpm); }
QCheckBox::indicator:disabled { background: @BG@; border-color: @BORDER@; }

QGroupBox { background: @BG@; border: none; margin-top: 1.4em; }
QGroupBox::title { subcontrol-origin: margin; left: 2px; padding: 0px 2px; color: @TEXT@; }

QScrollBar:vertical { background: @BG@; border: none; width: 14px; margin: 14px 0px; }
QScrollBar:horizontal { background: @BG@; border: none; height: 14px; margin: 0px 14px; }
QScrollBar::handle { background: #BDC3C7; border: none; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: #A6ACAF; }
QScrollBar::handle:vertical { min-height: 24px; margin: 0px 3px; }
QScrollBar::handle:horizontal { min-width: 24px; margin: 3px 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: @BG@; }
QScrollBar::sub-line:vertical { subcontrol-origin: margin; subcontrol-position: top; height: 14px;
  background: @BG@; border: none; }
QScrollBar::add-line:vertical { subcontrol-origin: margin; subcontrol-position: bottom; height: 14px;
  background: @BG@; border: none; }
QScrollBar::sub-line:horizontal { subcontrol-origin: margin; subcontrol-position: left; width: 14px;
  background: @BG@; border: none; }
QScrollBar::add-line:horizontal { subcontrol-origin: margin; subcontrol-position: right; width: 14px;
  background: @BG@; border: none; }
QScrollBar::up-arrow:vertical { image: url(:/folivra/arrow_up.xpm); }
QScrollBar::down-arrow:vertical { image: url(:/folivra/arrow_down.xpm); }
QScrollBar::left-arrow:horizontal { image: url(:/folivra/arrow_left.xpm); }
QScrollBar::right-arrow:horizontal { image: url(:/folivra/arrow_right.xpm); }

QProgressBar { background: @PRIMARY_L@; border: none; color: @TEXT@; text-align: center; }
QProgressBar::chunk { background: @PRIMARY@; }

QFrame[ui="card"], QFrame[ui="tile"] { background: @SURF@; border: 1px solid @BORDER@; }
QFrame[ui="separator"] { background: @BORDER@; border: none; }
)css");
  // The closing @ is part of each token, so @PRIMARY@ does not match inside @PRIMARY_D@ and the
  // order of the pairs is free. A token used in the sheet but absent from this list would stay in
  // it as text.
  const std::pair<const char*, const char*> names[] = {
      {"@PRIMARY_D@", PRIMARY_D}, {"@PRIMARY_L@", PRIMARY_L}, {"@PRIMARY@", PRIMARY},
      {"@ACCENT_D@", ACCENT_D},   {"@ACCENT@", ACCENT},       {"@BG@", BG},
      {"@SURF@", SURF},           {"@BORDER@", BORDER},       {"@TEXT@", TEXT},
      {"@MUTED@", MUTED},         {"@DANGER@", DANGER}};
  for (const auto& [token, value] : names) css.replace(QString::fromLatin1(token), css_color(value));
  return css;
}

// The thread is detached: the caller neither waits for it nor learns the result. It gains time
// only when started before Qt first needs its fonts.
void read_font_configuration_early() {
  // fontconfig loads its configuration once per process, safely from any
  // thread; Qt's own FcInit() then finds it loaded.
  std::thread([] { FcInit(); }).detach();
}

// Needs the application object but should run before windows are built, so that they start with
// the final style and fonts. A second call applies style, font, palette and sheet again, while a
// loaded translator and the input rules are installed only once.
void setup(QApplication& app) {
  init_theme_resources();
  // Fusion is flat and honours every colour and margin of the style sheet.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);

  // Covers fonts that are requested by this family name without going through font().
  QFont::insertSubstitutions(QString::fromLatin1(FONT), FONT_FALLBACKS);
  app.setFont(font(9));

  QPalette pal = app.palette();
  // Without a colour group, setColor() writes the role for the active, inactive and disabled
  // states alike.
  const auto set = [&pal](QPalette::ColorRole role, const char* c) { pal.setColor(role, QColor(css_color(c))); };
  set(QPalette::Window, BG);
  set(QPalette::WindowText, TEXT);
  set(QPalette::Base, SURF);
  set(QPalette::AlternateBase, BG);
  set(QPalette::Text, TEXT);
  set(QPalette::Button, SURF);
  set(QPalette::ButtonText, TEXT);
  set(QPalette::ToolTipBase, SURF);
  set(QPalette::ToolTipText, TEXT);
  set(QPalette::PlaceholderText, MUTED);
  set(QPalette::Highlight, PRIMARY);
  set(QPalette::Link, PRIMARY_D);
  pal.setColor(QPalette::HighlightedText, Qt::white);
  // The disabled greys must come after the calls above, which would overwrite them.
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0xB4, 0xBC, 0xC2));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xB4, 0xBC, 0xC2));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xB4, 0xBC, 0xC2));
  app.setPalette(pal);

  // Standard buttons and dialogs of Qt itself in Chinese (确定, 取消, 是, 否).
  static QPointer<QTranslator> translator;
  // The pointer is set only after a successful load. If the translation file is missing, the
  // object is deleted, Qt's texts stay untranslated, and a later call tries again.
  if (!translator) {
    auto* t = new QTranslator(&app);
    if (t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      app.installTranslator(t);
      translator = t;
    } else {
      delete t;
    }
  }

  app.setStyleSheet(style_sheet());
  install_input_rules(app);
}

// The offset of a centred window from the screen's top left corner. 1920 × 1080 and 800 × 600 give
// (560, 240). A window larger than the screen gets a negative offset: one pixel too wide gives -1,
// where plain division would give 0.
QPoint center_position(QSize screen, QSize window) {
  return {floor_div(screen.width() - window.width(), 2), floor_div(screen.height() - window.height(), 2)};
}

void center_window(QWidget* window, int w, int h) {
  if (!window) return;
  // Let pending layout settle first, so the size below is the one that stays.
  if (QLayout* l = window->layout()) l->activate();
  window->resize(w, h);
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  // The whole screen counts here, panels included, unlike in fit_window(). Adding its corner below
  // matters on a second monitor, whose origin is not (0, 0). Without a screen the window lands at
  // the origin.
  const QRect g = screen ? screen->geometry() : QRect(0, 0, w, h);
  window->move(g.topLeft() + center_position(g.size(), QSize(w, h)));
}

// Returns the client area, but limits and places the outer frame. With 1920 × 1040 available at
// the origin, margins of 1, 30, 1, 1 and no owner, a wanted 800 × 600 becomes a frame of 802 × 631
// at (559, 204), and the result is 800 × 600 at (560, 234). A wanted 3000 × 2000 is cut to 1918 ×
// 1009.
QRect fitted_window(QSize wanted, const QRect& available, const std::optional<QRect>& owner, const QMargins& frame) {
  const QSize room = available.marginsRemoved(frame).size();
  QRect r(QPoint(0, 0), wanted.boundedTo(room).grownBy(frame));
  r.moveCenter(owner ? owner->center() : available.center());
  // The whole frame on the screen: a window is never pushed off it.
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  // The frame was limited to the available size first, so moving it in from one edge does not push
  // it out at the opposite one.
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r.marginsRemoved(frame);
}

namespace {

// The borders around a window, read from the difference of its outer and inner rectangles: a frame
// starting at y 50 with a client area at y 80 has a top margin of 30. Null margins mean that
// nothing useful is known, as for a hidden, maximised or full-screen window.
QMargins shown_frame(const QWidget* w) {
  if (!w || !w->isVisible() || w->isMaximized() || w->isFullScreen()) return {};
  const QRect f = w->frameGeometry(), g = w->geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// The owner's screen comes first, so a dialog opens on the monitor where its owner is. The result
// is null only when there is no primary screen either.
QScreen* screen_of(const QWidget* window, const QWidget* owner) {
  const QWidget* w = owner ? owner->window() : window;
  QScreen* screen = w ? w->screen() : nullptr;
  return screen ? screen : QGuiApplication::primaryScreen();
}

// The screen without panels and docks. With no screen at all, an area of the fallback size at the
// origin stands in for it.
QRect available_of(const QWidget* window, const QWidget* owner, QSize fallback) {
  const QScreen* screen = screen_of(window, owner);
  return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), fallback);
}

}  // namespace

// Asks the window itself, then the owner's top-level window, and takes the first that has borders
// to show; FRAME_GUESS is used when neither has.
QMargins frame_margins(const QWidget* window, const QWidget* owner) {
  // A maximised owner's frame may lack the borders a normal window has.
  for (const QWidget* w : std::initializer_list<const QWidget*>{window, owner ? owner->window() : nullptr})
    if (const QMargins m = shown_frame(w); !m.isNull()) return m;
  return FRAME_GUESS;
}

// The largest client size that fit_window() would leave uncut, as both take the same margins off
// the same available area. Callers can use it to limit a size before they ask for it.
QSize window_room(const QWidget* window, const QWidget* owner) {
  const QRect available = available_of(window, owner, QSize(1024, 768));
  return available.marginsRemoved(frame_margins(window, owner)).size();
}

void fit_window(QWidget* window, QSize wanted, QWidget* owner) {
  if (!window) return;
  const QWidget* top = owner ? owner->window() : nullptr;
  const QRect available = available_of(window, owner, wanted);
  // A hidden owner still decides the screen through available_of(), but its position is ignored
  // and the window is centred in the available area.
  const std::optional<QRect> on =
      top && top->isVisible() ? std::optional<QRect>(top->frameGeometry()) : std::optional<QRect>();
  // The client area's geometry: the window manager adds its frame around it.
  window->setGeometry(fitted_window(wanted, available, on, frame_margins(window, owner)));
}

namespace {

// Closes its window on an Escape that no widget inside took for itself
// (key presses a child leaves travel up to the window).
class EscapeCloses : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The window is both the filter's parent and the object it watches; the check leaves key
    // presses of other objects alone.
    if (watched == parent() && e->type() == QEvent::KeyPress) {
      const auto* ke = static_cast<QKeyEvent*>(e);
      if (ke->key() == Qt::Key_Escape && ke->modifiers() == Qt::NoModifier) {
        // close() sends a close event, so a window that asks about unsaved input can still refuse.
        // Returning true keeps QDialog from handling the same Escape once more.
        static_cast<QWidget*>(parent())->close();
        return true;
      }
    }
    return false;
  }
};

}  // namespace

// The window owns the filter, which is deleted with it.
void close_on_escape(QWidget* window) { window->installEventFilter(new EscapeCloses(window)); }

QWidget* section(QWidget* parent, const QString& text, const char* bg) {
  QFrame* strip = color_frame(parent, bg);
  strip->setProperty("ui", QStringLiteral("section"));
  strip->setAccessibleName(text);
  // Fixed in height, so the strip does not count as growing and a PackLayout around it still packs
  // its items at the top.
  strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(7);
  row->addWidget(bar(strip, PRIMARY, 4, 16));
  QLabel* title = text_label(strip, text, FONT_T(), TEXT);
  title->setObjectName(QStringLiteral("section_title"));
  // The title takes the remaining width, which keeps the colour bar at the left edge.
  row->addWidget(title, 1);
  place(parent, strip, QMargins(0, 10, 0, 5));
  return strip;
}

// Builds the frame and, when there is a title, its header, and places it in the parent. The
// content is added afterwards, through card_content() or vbox(), both of which find the PackLayout
// made here. A card without a title gets no accessible name.
QFrame* card(QWidget* parent, int padx, int pady, bool fill, const QString& title, const char* title_accent) {
  auto* c = new QFrame(parent);
  c->setProperty("ui", QStringLiteral("card"));
  auto* content = new PackLayout(QBoxLayout::TopToBottom, c);
  if (!title.isEmpty()) {
    c->setAccessibleName(title);
    QFrame* header = color_frame(c, SURF);
    header->setObjectName(QStringLiteral("card_header"));
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(bar(header, title_accent, 4, 14));
    QLabel* t = text_label(header, title, FONT_B(), TEXT);
    t->setObjectName(QStringLiteral("card_title"));
    t->setContentsMargins(0, 7, 0, 7);
    row->addWidget(t, 1);
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(0, 0, 0, 2);
    holder->addWidget(header);
    content->addLayout(holder);
  }
  if (fill) {
    // Expanding with a stretch of 1 makes the parent's PackLayout hand out its spare room, and the
    // card takes its share.
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    place(parent, c, QMargins(padx, pady, padx, pady), 1);
  } else {
    // Maximum lets the card shrink but not grow taller than its content asks. The alignment keeps
    // it at its own width in the middle instead of stretching it across the parent.
    c->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    place(parent, c, QMargins(padx, pady, padx, pady), 0, Qt::AlignHCenter);
  }
  return c;
}

// Returns the layout of a new inner widget, to which the caller adds the content; the margins are
// inside that widget. It is transparent, so the card's own ground shows through.
QVBoxLayout* card_content(QWidget* card, int side, int topbottom) {
  auto* content = new QWidget(card);
  content->setObjectName(QStringLiteral("card_content"));
  content->setAttribute(Qt::WA_TranslucentBackground);
  QLayout* card_lay = card->layout();
  if (!card_lay) card_lay = new QVBoxLayout(card);
  // Only a box layout takes a stretch factor. The stretch of 1 also makes PackLayout treat the
  // card as growing, so the content gets the height left under the header.
  if (auto* box = qobject_cast<QBoxLayout*>(card_lay))
    box->addWidget(content, 1);
  else
    card_lay->addWidget(content);
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(side, topbottom, side, topbottom);
  lay->setSpacing(6);
  return lay;
}

// Adds two widgets to the parent: the strip with bar, title and optional subtitle, and a thin line
// below it. Only the strip is returned, so hiding it leaves the line in place.
QWidget* page_header(QWidget* parent, const QString& title, const QString& subtitle, const char* accent) {
  QFrame* strip = color_frame(parent, BG);
  strip->setProperty("ui", QStringLiteral("page_header"));
  strip->setAccessibleName(title);
  strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(9);
  row->addWidget(bar(strip, accent, 5, 22));
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  QLabel* t = text_label(strip, title, font(14, true), TEXT);
  t->setObjectName(QStringLiteral("page_title"));
  column->addWidget(t);
  // Without a subtitle no label is made, so a search for "page_subtitle" finds nothing.
  if (!subtitle.isEmpty()) {
    QLabel* s = text_label(strip, subtitle, font(9), MUTED);
    s->setObjectName(QStringLiteral("page_subtitle"));
    column->addWidget(s);
  }
  row->addLayout(column, 1);
  place(parent, strip, QMargins(PAD_X, PAD_Y, PAD_X, 6));

  auto* line = new QFrame(parent);
  line->setProperty("ui", QStringLiteral("separator"));
  line->setObjectName(QStringLiteral("page_separator"));
  line->setFixedHeight(1);
  line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  place(parent, line, QMargins(PAD_X, 0, PAD_X, 4));
  return strip;
}

// Fills the rest of the page: its expanding policy and stretch of 1 claim the spare room of the
// parent's layout. The stretch below the label holds the text at the top of that space.
QWidget* empty_hint(QWidget* parent, const QString& text, int pady) {
  QFrame* f = color_frame(parent, BG);
  f->setProperty("ui", QStringLiteral("empty_hint"));
  f->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* column = new QVBoxLayout(f);
  column->setContentsMargins(0, 0, 0, 0);
  QLabel* l = text_label(f, text, font(10), MUTED);
  l->setObjectName(QStringLiteral("empty_text"));
  l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  column->addWidget(l);
  column->addStretch(1);
  place(parent, f, QMargins(0, pady, 0, pady), 1);
  return f;
}

QLabel* notice(QWidget* parent, const QString& text, Qt::Alignment align, int pady) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  // Wrapping makes the height depend on the width, which PackLayout::setGeometry() and ScrollPage
  // ask for, so a narrower page gives the text more lines.
  l->setWordWrap(true);
  l->setAlignment(align | Qt::AlignTop);
  place(parent, l, QMargins(0, pady, 0, pady));
  return l;
}

void set_button_kind(QPushButton* button, const char* kind) {
  // Null and "" match none of the kind selectors, which leaves the general QPushButton look.
  button->setProperty("kind", QString::fromLatin1(kind ? kind : ""));
  // A property selector is read at polish time; re-polish a button that
  // was already shown.
  button->style()->unpolish(button);
  button->style()->polish(button);
}

// Prepares a button for use by keyboard and screen reader. Calling it again for the same button is
// harmless, as Qt keeps a filter object only once per watched object.
void make_keyboard_button(QPushButton* button) {
  button->setFocusPolicy(Qt::StrongFocus);
  // In a QDialog, push buttons are auto-default, and Enter in an entry would click one of them.
  button->setAutoDefault(false);
  // The & marks the shortcut letter and is not read out: "&Save" becomes "Save".
  button->setAccessibleName(QString(button->text()).remove(QLatin1Char('&')));
  button->installEventFilter(enter_clicks());
}

// The accessible name was set explicitly and does not follow setText(), so a button whose text
// changes has to go through here.
void set_button_text(QPushButton* button, const QString& text) {
  button->setText(text);
  button->setAccessibleName(QString(text).remove(QLatin1Char('&')));
}

QPushButton* btn_primary(QWidget* parent, const QString& text, std::function<void()> command) {
  return make_button(parent, text, std::move(command), "primary");
}
QPushButton* btn_accent(QWidget* parent, const QString& text, std::function<void()> command) {
  return make_button(parent, text, std::move(command), "accent");
}
// The empty kind gives the plain button with a border and no fill colour of its own.
QPushButton* btn_ghost(QWidget* parent, const QString& text, std::function<void()> command) {
  return make_button(parent, text, std::move(command), "");
}
QPushButton* btn_danger(QWidget* parent, const QString& text, std::function<void()> command) {
  return make_button(parent, text, std::move(command), "danger");
}

// A tile of fixed size with the value above its label. With the margins of 6 on each side, one
// tile takes 162 × 90 pixels in the parent's layout.
QFrame* stat_tile(QWidget* parent, const QString& label, const QString& value, const char* color) {
  auto* tile = new QFrame(parent);
  tile->setProperty("ui", QStringLiteral("tile"));
  tile->setFixedSize(150, 78);
  tile->setAccessibleName(label);
  tile->setAccessibleDescription(value);
  auto* column = new QVBoxLayout(tile);
  column->setContentsMargins(12, 10, 0, 0);
  column->setSpacing(0);
  QLabel* v = text_label(tile, value, font(20, true), color);
  // set_tile_value() and set_tile() look the labels up by these names and skip a label they do not
  // find, so a rename here must be made there too.
  v->setObjectName(QStringLiteral("tile_value"));
  // Ignored width: a value wider than the tile is cut at its edge instead
  // of widening it.
  v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  QLabel* l = text_label(tile, label, font(9), MUTED);
  l->setObjectName(QStringLiteral("tile_label"));
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  column->addWidget(v);
  column->addWidget(l);
  column->addStretch(1);
  // Must come before place(), which would create a vertical layout: a parent without a layout gets
  // a horizontal one, and its tiles stand side by side.
  if (!parent->layout()) hbox(parent);
  place(parent, tile, QMargins(6, 6, 6, 6));
  return tile;
}

// The value is kept twice, in the label and in the tile's accessible description, and both change
// here.
void set_tile_value(QFrame* tile, const QString& value) {
  if (!tile) return;
  if (auto* v = tile->findChild<QLabel*>(QStringLiteral("tile_value"))) v->setText(value);
  tile->setAccessibleDescription(value);
}

void set_tile(QFrame* tile, const QString& label, const QString& value, const char* color) {
  if (!tile) return;
  set_tile_value(tile, value);
  // label_style() also carries the transparent background, which setting a bare colour would lose.
  if (auto* v = tile->findChild<QLabel*>(QStringLiteral("tile_value"))) v->setStyleSheet(label_style(color));
  if (auto* l = tile->findChild<QLabel*>(QStringLiteral("tile_label"))) l->setText(label);
  tile->setAccessibleName(label);
}

// Ties a caption to its input: the caption's shortcut letter moves the focus to the input, and its
// text, without & and outer blanks, becomes the input's accessible name. The label is returned
// even when the input is null, so the call can stand inside addWidget().
QLabel* labelled(QLabel* label, QWidget* input) {
  if (!label || !input) return label;
  label->setBuddy(input);
  input->setAccessibleName(QString(label->text()).remove(QLatin1Char('&')).trimmed());
  return label;
}

// Stacks the caption over the input in a transparent box. The box becomes the input's parent and
// deletes it along with itself, so the input must not be used after the box is gone.
QWidget* field(QWidget* parent, const QString& caption, QWidget* input) {
  auto* box = new QWidget(parent);
  box->setAttribute(Qt::WA_TranslucentBackground);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(3);
  lay->addWidget(labelled(text_label(box, caption, font(9), TEXT), input));
  input->setParent(box);
  lay->addWidget(input);
  place(parent, box);
  return box;
}

QLineEdit* entry_field(QWidget* parent, const QString& caption, const QString& name, const QString& text) {
  // Created without a parent, as field() hands it to its box. The caption becomes the accessible
  // name, by which entry_too_long() names the entry in its warning; the object name serves there
  // when the caption is empty.
  auto* e = new QLineEdit(text);
  e->setObjectName(name);
  field(parent, caption, e);
  return e;
}

}  // namespace ui
