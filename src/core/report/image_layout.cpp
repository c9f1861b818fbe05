/*
 * Turns report sections into positioned text for one tall image. Sections first become styled
 * lines, with long values wrapped by measured width; the layout then sums the line heights for the
 * image size and walks the same lines again to place them. Fonts and text measuring meet only
 * through the font role, so the measuring function passed in must use the sizes given here.
 */
#include "core/report/image_layout.h"

#include <algorithm>
#include <cmath>

#include "core/pictures/picture_rules.h"

namespace report {

FontSpec font_spec(FontRole role) {
  switch (role) {
    case FontRole::h1:
      return {22, true};
    case FontRole::title:
      return {17, true};
    case FontRole::center:
      return {11, false};
    case FontRole::h2:
      return {14, true};
    case FontRole::body:
      return {12, false};
  }
  return {12, false};
}

QStringList wrap(const QString& text, const TextWidth& width, double max_w) {
  QStringList pieces;
  QString current;
  for (qsizetype i = 0; i < text.size();) {
    // One character is one code point: a surrogate pair stays together.
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    const QString ch = text.mid(i, n);
    i += n;
    // Plan details and remarks keep their line breaks: a break ends the piece.
    if (ch == QLatin1String("\n")) {
      pieces.append(current);
      current.clear();
      continue;
    }
    // Dropped so that "\r\n" breaks once and leaves no stray character in the piece.
    if (ch == QLatin1String("\r")) continue;
    // The whole candidate piece is measured, not the character alone. The empty check lets a
    // character wider than the limit start a piece instead of leaving an empty one before it.
    if (!current.isEmpty() && width(current + ch) > max_w) {
      pieces.append(current);
      current = ch;
    } else {
      current += ch;
    }
  }
  // "a\n" gives just "a", since the break has already closed the piece, while "a\n\nb" keeps its
  // empty middle piece.
  if (!current.isEmpty() || pieces.isEmpty()) pieces.append(current);
  return pieces;
}

std::vector<DrawingLine> drawing_lines(const Sections& secs, const Measure& measure, double max_w) {
  std::vector<DrawingLine> out;
  const auto body_width = [&](const QString& t) { return measure(FontRole::body, t); };
  for (const Section& s : secs) {
    switch (s.kind) {
      case SectionKind::blank:
        out.push_back({FontRole::body, QString(), Align::left, {0, 0, 0}, 6});
        break;
      case SectionKind::h1:
        out.push_back({FontRole::h1, s.text, Align::center, {20, 40, 90}, 12});
        break;
      case SectionKind::title:
        out.push_back({FontRole::title, s.text, Align::center, {20, 40, 90}, 4});
        break;
      case SectionKind::center:
        out.push_back({FontRole::center, s.text, Align::center, {90, 90, 90}, 10});
        break;
      case SectionKind::h2:
        out.push_back({FontRole::h2, QStringLiteral("— ") + s.text, Align::left, {30, 90, 140}, 14});
        break;
      case SectionKind::kv: {
        // Label and value are wrapped as one text; the pieces after the first are indented. The
        // indent is added after wrapping and is not counted in `max_w`, so a caller needing a
        // strict fit must pass a smaller width.
        const QStringList pieces = wrap(s.text + QStringLiteral("：") + s.value, body_width, max_w);
        for (qsizetype i = 0; i < pieces.size(); ++i)
          out.push_back({FontRole::body, i == 0 ? pieces[i] : WRAP_PREFIX + pieces[i], Align::left, {30, 30, 30}, 3});
        break;
      }
      case SectionKind::line:
        for (const QString& piece : wrap(s.text, body_width, max_w))
          out.push_back({FontRole::body, WRAP_PREFIX + piece, Align::left, {40, 40, 40}, 3});
        break;
      case SectionKind::sign:
        out.push_back({FontRole::body, s.text, Align::right, {30, 30, 30}, 18});
        break;
    }
  }
  return out;
}

ImageLayout layout_report_image(const Sections& secs, const Measure& measure) {
  const std::vector<DrawingLine> lines = drawing_lines(secs, measure);
  ImageLayout img;
  img.width = IMAGE_W;
  img.height = 2 * IMAGE_PAD + 16;
  // These terms must match the steps of y below. A body line with gap 3 adds 12 + 3 + 4 = 19, and
  // 60 pixels remain under the last line.
  for (const DrawingLine& l : lines) img.height += font_spec(l.font).pixel_size + l.gap + 4;
  // Coordinates are inclusive: at width 840 the right edge is 829, leaving pixels 830 to 839
  // outside, ten as on the left.
  img.border = {10, 10, img.width - 11, img.height - 11, {200, 200, 200}};

  int y = IMAGE_PAD;
  for (const DrawingLine& l : lines) {
    const FontSpec f = font_spec(l.font);
    y += l.gap;
    double x = IMAGE_PAD;
    if (l.align != Align::left) {
      const double w = measure(l.font, l.text);
      // For a text 200 wide, centred gives x = 320 and right-aligned gives 840 − 44 − 200 = 596.
      x = l.align == Align::center ? (img.width - w) / 2.0 : img.width - IMAGE_PAD - w;
    }
    img.texts.push_back({l.font, f.pixel_size, f.bold, l.text, l.color, x, y});
    y += f.pixel_size + 4;
  }
  return img;
}

QSize fit_in_frame(QSize image, QSize frame) {
  if (frame.width() <= 1 || frame.height() <= 1) return {};
  // A 400 × 300 frame gives bounds of 388 × 288; the floor of 40 keeps the bounds positive in a
  // frame smaller than the 12-pixel allowance.
  return pictures::fit_within(image, {std::max(40, frame.width() - 12), std::max(40, frame.height() - 12)});
}

QSize viewer_image_size(QSize image) { return pictures::fit_within(image, VIEWER_BOX); }

}  // namespace report
