#include "gui/kit/wrap_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace ui {

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrapLabel::shape() const {
  // QLabel::setText is not virtual, so a changed text is noticed here.
  if (shaped_ && shaped_text_ == text()) return;
  shaped_text_ = text();
  paragraphs_.clear();
  for (const QString& part : shaped_text_.split(QLatin1Char('\n'))) {
    Paragraph p;
    p.text = part;
    if (p.text.endsWith(QLatin1Char('\r'))) p.text.chop(1);
    const int n = static_cast<int>(p.text.size());
    QTextLayout shaped(p.text, font());
    shaped.beginLayout();
    QTextLine line = shaped.createLine();
    if (line.isValid()) line.setNumColumns(n + 1);
    shaped.endLayout();
    p.x.resize(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) p.x[static_cast<size_t>(i)] = line.isValid() ? line.cursorToX(i) : 0;
    p.may_break.assign(static_cast<size_t>(n) + 1, false);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, p.text);
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && at <= n; at = breaks.toNextBoundary())
      p.may_break[static_cast<size_t>(at)] = true;
    paragraphs_.push_back(std::move(p));
  }
  shaped_ = true;
  for (Layout& known : layouts_) known.width = -1;
}

const std::vector<WrapLabel::Line>& WrapLabel::layout(int width) const {
  shape();
  for (const Layout& known : layouts_)
    if (known.width == width) return known.lines;
  Layout& slot = layouts_[next_layout_++ % layouts_.size()];
  slot.width = width;
  std::vector<Line>& lines = slot.lines;
  lines.clear();
  const qreal room = std::max(width, 1);
  for (int pi = 0; pi < static_cast<int>(paragraphs_.size()); ++pi) {
    const Paragraph& p = paragraphs_[static_cast<size_t>(pi)];
    const int n = static_cast<int>(p.text.size());
    if (n == 0) {
      lines.push_back({pi, 0, 0});
      continue;
    }
    int start = 0;
    while (start < n) {
      // The longest run from `start` that ends at a break and fits, blanks at
      // its end not counted; a run with no break that fits is cut at the
      // last character that fits (at least one character per line).
      int end = -1;
      int fit = start;
      int visible = start;  // the end of the run without its trailing blanks
      for (int i = start + 1; i <= n; ++i) {
        if (!p.text[i - 1].isSpace()) visible = i;
        const bool fits = p.x[static_cast<size_t>(visible)] - p.x[static_cast<size_t>(start)] <= room;
        if (!fits) break;
        if (!p.text[i - 1].isHighSurrogate()) fit = i;
        if (i == n || p.may_break[static_cast<size_t>(i)]) end = i;
      }
      if (end < 0) end = fit > start ? fit : start + (p.text[start].isHighSurrogate() && start + 1 < n ? 2 : 1);
      lines.push_back({pi, start, end - start});
      start = end;
    }
  }
  return lines;
}

QStringList WrapLabel::lines_for(int width) const {
  QStringList out;
  for (const Line& l : layout(width))
    out.append(paragraphs_[static_cast<size_t>(l.paragraph)].text.mid(l.start, l.length));
  return out;
}

int WrapLabel::heightForWidth(int width) const {
  // A layout asks with the width of its row, also where the label's own
  // maximum is less: the lines are those of the width the label will get.
  width = std::clamp(width, minimumWidth(), maximumWidth());
  const QMargins m = contentsMargins();
  const int lines = static_cast<int>(layout(width - m.left() - m.right()).size());
  return lines * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize WrapLabel::sizeHint() const {
  shape();
  qreal natural = 0;
  for (const Paragraph& p : paragraphs_) natural = std::max(natural, p.x.back());
  const QMargins m = contentsMargins();
  const int w = std::min(static_cast<int>(std::ceil(natural)) + m.left() + m.right(), maximumWidth());
  return {w, heightForWidth(w)};
}

QSize WrapLabel::minimumSizeHint() const {
  const int w = std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QChar(0x4E00)) * 4);
  return {w, heightForWidth(w)};
}

void WrapLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    shaped_ = false;
    updateGeometry();
  }
  QLabel::changeEvent(event);
}

void WrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QRect r = contentsRect();
  const QFontMetrics fm = fontMetrics();
  int y = r.top() + fm.ascent();
  for (const Line& l : layout(r.width())) {
    painter.drawText(QPoint(r.left(), y), paragraphs_[static_cast<size_t>(l.paragraph)].text.mid(l.start, l.length));
    y += fm.lineSpacing();
  }
}

}  // namespace ui
