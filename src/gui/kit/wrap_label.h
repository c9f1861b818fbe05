#pragma once
#include <QLabel>
#include <QString>
#include <array>
#include <vector>

namespace ui {

// A plain-text label that wraps its text to the width it is given, as a
// word-wrapped QLabel does, but cheaply on every width change.
//
// A word-wrapped QLabel lays out and shapes its whole text again for every
// height-for-width question, and a resize asks each label several times. This
// label shapes its text once (per font) and keeps the advance of every
// character and the places where a line may break (Unicode line breaking, so
// Chinese breaks between characters); a new width only refills the lines.
// Line feeds in the text always end a line. setText() may be used as on any
// label.
class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrapLabel(const QString& text, QWidget* parent = nullptr);

  // The lines of the text for a content width of `width` pixels, without
  // their line feeds, in order.
  QStringList lines_for(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // One paragraph: its text, the x position before every character (and
  // after the last), and whether a line may start at each position.
  struct Paragraph {
    QString text;
    std::vector<qreal> x;
    std::vector<bool> may_break;
  };
  struct Line {
    int paragraph;
    int start;
    int length;
  };
  void shape() const;
  const std::vector<Line>& layout(int width) const;

  mutable std::vector<Paragraph> paragraphs_;
  mutable bool shaped_ = false;
  mutable QString shaped_text_;
  // The lines for the last few content widths asked about: the layouts of
  // one resize ask for more than one width.
  struct Layout {
    int width = -1;
    std::vector<Line> lines;
  };
  mutable std::array<Layout, 4> layouts_;
  mutable size_t next_layout_ = 0;
};

}  // namespace ui
