#pragma once
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <vector>

class AppState;
class QLineEdit;
class QPushButton;

// Sizes of the login window for a screen, products truncated toward zero.
struct LoginGeometry {
  int width, height;  // the window
  int left_w;         // the dark left band
  int brand_pt;       // point size of the brand text
  int form_w;         // the form box on the right
};
LoginGeometry login_geometry(int screen_w, int screen_h);

// The drawn hospital: filled rectangles in painting order.
struct FilledRect {
  QRectF rect;
  const char* color;
};
std::vector<FilledRect> hospital_picture(int left_w, int height);

// The login top-level window: user name, password, one button.
class LoginWindow : public QWidget {
  Q_OBJECT
 public:
  LoginWindow(AppState& app, QWidget* master = nullptr);
  // Checks the name and password typed. The password check runs on a worker
  // thread while the main window is built hidden; until it answers, the
  // window stays responsive and another login() is ignored.
  void login();
  // Whether a password check is under way.
  bool checking() const { return checking_; }

  QLineEdit* user_entry() const { return user_entry_; }
  QLineEdit* password_entry() const { return password_entry_; }
  QPushButton* login_button() const { return login_button_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  AppState& app_;
  QLineEdit* user_entry_;
  QLineEdit* password_entry_;
  QPushButton* login_button_;
  bool checking_ = false;
};
