// The floor of a Qt program's start-up on this display: a window of the
// given size with nothing in it, or with one line of Chinese in the CJK
// font every Chinese window loads.
//   bench_bare_window WIDTHxHEIGHT [text]
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  const QStringList size = argc > 1 ? QString::fromLatin1(argv[1]).split(QLatin1Char('x')) : QStringList();
  window.resize(size.size() == 2 ? size[0].toInt() : 800, size.size() == 2 ? size[1].toInt() : 500);
  if (argc > 2) {
    auto* line = new QLabel(QString::fromUtf8(argv[2]), &window);
    line->setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 11));
    line->move(40, 40);
  }
  window.show();
  return app.exec();
}
