/*
 * Builds the login window and runs a login on two threads. The sizes come from login_geometry, and
 * the left band paints itself from hospital_picture. On a login the account is looked up first;
 * then a worker checks the password while this thread has AppState prepare the main window. The
 * finished handler joins the two: on a match it sets the user and shows the main window, otherwise
 * it drops what was prepared. `checking_` holds from the start of the check until that handler.
 */
#include "app/login_window.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>

#include "core/users/accounts.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/theme.h"
#include "gui/shell/app_state.h"
#include "gui/users/password_field.h"
#include "version.h"

// For width and height the screen limit is applied last, so a small screen wins over the minimum.
// On 1024 × 600 the width is max(614, 760) = 760, the height 480, the band max(319, 320) = 320,
// the brand 18 points and the form min(380, 330) = 330.
LoginGeometry login_geometry(int sw, int sh) {
  LoginGeometry g{};
  g.width = std::min(std::max(int(sw * 0.6), 760), sw);
  g.height = std::min(std::max(int(sh * 0.7), 480), sh);
  g.left_w = std::max(int(g.width * 0.42), 320);
  g.brand_pt = std::max(int(g.left_w * 0.058), 15);
  g.form_w = std::min(int(g.width * 0.5), 330);
  return g;
}

// Widths are fixed pixels around the band's centre; the vertical places follow `height`. At 756,
// iy = 120 and ih = 128, so the walls end at 248. Later rectangles cover earlier ones, so windows
// and cross must come after the walls they lie on.
std::vector<FilledRect> hospital_picture(int left_w, int height) {
  const double cx = left_w / 2.0;
  const double iy = int(height * 0.16);
  const double ih = int(height * 0.17);
  auto box = [](double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); };
  std::vector<FilledRect> out;
  out.push_back({box(cx - 52, iy + 0.18 * ih, cx + 4, iy + ih), ui::PRIMARY});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      const double l = cx - 40 + 22 * c, t = iy + 0.34 * ih + 0.22 * ih * r;
      out.push_back({box(l, t, l + 12, t + 9), ui::SIDE_BG});
    }
  out.push_back({box(cx + 12, iy + 0.38 * ih, cx + 54, iy + ih), ui::PRIMARY});
  // Two bars in the background colour, both centred on cx + 33, form the cross.
  out.push_back({box(cx + 28, iy + 0.5 * ih, cx + 38, iy + 0.76 * ih), ui::SIDE_BG});
  out.push_back({box(cx + 23, iy + 0.56 * ih, cx + 43, iy + 0.68 * ih), ui::SIDE_BG});
  out.push_back({box(cx - 58, iy + ih, cx + 58, iy + ih + 7), ui::PRIMARY});
  return out;
}

namespace {

// UTF-8 bytes, decoded when painted; the loop in paintEvent counts on four entries.
const char* const FEATURES[] = {"智能专家共识", "毛发征象采集", "全流程病历管理", "专业报告生成"};

// The left band: the hospital picture, the brand, the feature list, the footer.
class BrandCanvas : public QWidget {
 public:
  BrandCanvas(int w, int h, int brand_pt, QWidget* parent) : QWidget(parent), brand_pt_(brand_pt) {
    setFixedSize(w, h);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Folivra"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int W = width(), H = height();
    p.fillRect(rect(), QColor(ui::SIDE_BG));
    p.setPen(Qt::NoPen);
    for (const FilledRect& r : hospital_picture(W, H)) p.fillRect(r.rect, QColor(r.color));
    const double cx = W / 2.0;
    // Must stay the same fractions as in hospital_picture, since the texts are placed from the
    // picture's foot, iy + ih.
    const int iy = int(H * 0.16), ih = int(H * 0.17);

    // Texts anchored at their centre or at their left middle.
    auto text_at = [&p](double x, double y, const QString& s, const QFont& f, const QColor& c, bool centred) {
      p.setFont(f);
      p.setPen(c);
      const QFontMetricsF fm(f);
      const double w = fm.horizontalAdvance(s);
      const double left = centred ? x - w / 2 : x;
      // y is the middle of the text, but drawText wants the baseline: with ascent 12 and descent 4
      // it lies at y + 4, and the text spans y - 8 to y + 8.
      p.drawText(QPointF(left, y + (fm.ascent() - fm.descent()) / 2), s);
    };
    text_at(cx, iy + ih + int(H * 0.09), QStringLiteral("Folivra"), ui::font(brand_pt_, true), Qt::white, true);
    for (int i = 0; i < 4; ++i) {
      // The step is truncated before it is multiplied, so the four lines are equally far apart.
      const double y = iy + ih + int(H * 0.19) + i * int(H * 0.062);
      text_at(cx - 52, y, QStringLiteral("✓"), ui::font(12, true), QColor(ui::PRIMARY), false);
      text_at(cx - 34, y, QString::fromUtf8(FEATURES[i]), ui::font(11), QColor("#ECF0F1"), false);
    }
    text_at(cx, H - int(H * 0.075), QStringLiteral("Karvelle   ·   版本 %1").arg(QLatin1String(FOLIVRA_VERSION)),
            ui::font(9), QColor("#95A5A6"), true);
  }

 private:
  int brand_pt_;
};

QLineEdit* entry(const QString& name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setFont(ui::font(11));
  e->setAccessibleName(name);
  // Three pixels of extra inner height above and below.
  e->setTextMargins(0, 3, 0, 3);
  return e;
}

}  // namespace

LoginWindow::LoginWindow(AppState& app, QWidget* master) : QWidget(master, Qt::Window), app_(app) {
  setWindowTitle(QStringLiteral("Folivra - 登录"));
  setObjectName(QStringLiteral("login_window"));
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const LoginGeometry g = login_geometry(screen.width(), screen.height());
  setStyleSheet(QStringLiteral("LoginWindow { background: %1; }").arg(QLatin1String(ui::BG)));
  // A QWidget subclass needs this attribute to paint its style sheet background.
  setAttribute(Qt::WA_StyledBackground);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new BrandCanvas(g.left_w, g.height, g.brand_pt, this));

  auto* right = new QWidget(this);
  right->setObjectName(QStringLiteral("login_right"));
  right->setAttribute(Qt::WA_StyledBackground);
  right->setStyleSheet(QStringLiteral("#login_right { background: %1; }").arg(QLatin1String(ui::SURF)));
  row->addWidget(right, 1);
  auto* centre = new QVBoxLayout(right);
  centre->addStretch(1);
  auto* form = new QWidget(right);
  form->setFixedWidth(g.form_w);
  centre->addWidget(form, 0, Qt::AlignHCenter);
  centre->addStretch(1);

  auto* f = new QVBoxLayout(form);
  f->setContentsMargins(0, 0, 0, 0);
  f->setSpacing(0);
  f->addWidget(ui::text_label(form, QStringLiteral("欢迎登录"), ui::font(20, true), ui::TEXT));
  f->addSpacing(6);
  f->addWidget(ui::text_label(form, QStringLiteral("请使用您的账号密码登录系统"), ui::font(10), ui::MUTED));
  f->addSpacing(26);

  auto field = [&](const QString& caption, QLineEdit* e) {
    f->addSpacing(12);
    QLabel* l = ui::text_label(form, caption, ui::font(10), ui::TEXT);
    l->setBuddy(e);
    f->addWidget(l);
    f->addSpacing(5);
    f->addWidget(e);
  };
  user_entry_ = entry(QStringLiteral("用户名"), form);
  user_entry_->setObjectName(QStringLiteral("username"));
  user_entry_->setText(QStringLiteral("doctor"));
  field(QStringLiteral("用户名"), user_entry_);
  password_entry_ = entry(QStringLiteral("密码"), form);
  password_entry_->setObjectName(QStringLiteral("password"));
  mask_with_asterisks(password_entry_);
  field(QStringLiteral("密码"), password_entry_);

  f->addSpacing(26);
  login_button_ = ui::btn_primary(form, QStringLiteral("登 录"), [this] { login(); });
  login_button_->setObjectName(QStringLiteral("login_button"));
  login_button_->setStyleSheet(QStringLiteral("padding-top: 11px; padding-bottom: 11px;"));
  f->addWidget(login_button_);
  f->addSpacing(20);
  QLabel* tip = ui::text_label(form,
                               QStringLiteral("演示账号\nadmin 超级管理员 · director 科室主任\n"
                                              "doctor 执业医生 · nurse 护士\n首次登录务必修改密码"),
                               ui::font(9), ui::MUTED);
  tip->setAlignment(Qt::AlignLeft);
  f->addWidget(tip);

  setTabOrder(user_entry_, password_entry_);
  setTabOrder(password_entry_, login_button_);
  ui::center_window(this, g.width, g.height);
  setFixedSize(g.width, g.height);
  show();
  password_entry_->setFocus();
}

void LoginWindow::login() {
  // A second click during a check would start another worker and prepare the main window again.
  if (checking_) return;
  // Outer spaces are dropped from the name but kept in the password, where they count.
  const QString name = user_entry_->text().trimmed();
  const QString password = password_entry_->text();
  const auto refuse = [this] { ui::error(QStringLiteral("登录失败"), QStringLiteral("用户名或密码错误"), this); };
  const std::optional<store::Record> account = users::login_account(name);
  if (!account) {
    // An unknown name gets the same message as a wrong password, and no check starts.
    refuse();
    return;
  }
  checking_ = true;
  setCursor(Qt::BusyCursor);
  auto* check = new QFutureWatcher<users::PasswordCheck>(this);
  // Connected before setFuture, so that even a check that ends at once is noticed. The handler
  // holds its own copy of the account, because login() has returned by the time it runs.
  connect(check, &QFutureWatcher<users::PasswordCheck>::finished, this,
          ui::guarded([this, check, account = *account, refuse] {
            // Deferred, because the watcher is still sending this signal and its result is read
            // below.
            check->deleteLater();
            checking_ = false;
            unsetCursor();
            const users::PasswordCheck result = check->result();
            if (!result.matched) {
              // The main window was prepared before the password was known to be right, so a
              // mismatch has to discard it.
              app_.drop_prepared_main();
              refuse();
              return;
            }
            app_.set_user(users::accept_login(account, result));
            app_.show_main();
          }));
  // The worker gets copies of the two strings and touches no widget or member. Its answer comes
  // back through this thread's event loop, which leaves this thread free to prepare the main
  // window below.
  check->setFuture(QtConcurrent::run([stored = account->text(QStringLiteral("password")), password] {
    return users::check_login_password(stored, password);
  }));
  // Nothing of it is shown, and nothing can be done in it, until the
  // password has matched.
  ui::guarded([this, &account] { app_.prepare_main(*account); })();
}

// Closing the login window ends the program, not just the window.
void LoginWindow::closeEvent(QCloseEvent* e) {
  e->accept();
  app_.exit_process();
}
