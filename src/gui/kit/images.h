#pragma once
#include <QImage>
#include <QSize>

// Resampling shared by every picture and the report image. Qt's smooth
// scaling is bilinear; this resamples with a real Lanczos filter (a = 3).
namespace ui {

// Resamples to exactly `size` with a separable Lanczos (a = 3) filter.
// Colours with alpha are filtered premultiplied, so transparent pixels do
// not darken their neighbours. The result keeps an RGB32, ARGB32 or
// ARGB32_Premultiplied source's format; other formats give ARGB32 when they
// have alpha and RGB32 otherwise. Null for a null image or an empty size.
QImage lanczos_resize(const QImage& src, QSize size);

}  // namespace ui
