#pragma once
#include <QImage>
#include <QSize>
#include <QString>

// Image loading and resampling shared by the gallery, the viewers and the
// report. Qt's smooth scaling is bilinear; these resample with a real
// Lanczos filter (a = 3).
namespace ui {

// The size of an image of `image` size shrunk to fit `box`, proportions kept
// and never enlarged: scale = min(box w / w, box h / h, 1), each side the
// whole part of side × scale, at least 1. Invalid for an empty image or box.
QSize fit_size(QSize image, QSize box);

// Resamples to exactly `size` with a separable Lanczos (a = 3) filter.
// Colours with alpha are filtered premultiplied, so transparent pixels do
// not darken their neighbours. The result keeps an RGB32, ARGB32 or
// ARGB32_Premultiplied source's format; other formats give ARGB32 when they
// have alpha and RGB32 otherwise. Null for a null image or an empty size.
QImage lanczos_resize(const QImage& src, QSize size);

// The reduction 1, 2, 4 or 8 at which a JPEG of `raw` size is decoded for
// a `target` size: the largest one whose decoded size (sides rounded up)
// is still at least the target on both sides.
int decode_reduction(QSize raw, QSize target);

// Reads an image file (EXIF orientation applied). With a valid `box` the
// image is shrunk to fit_size(its size, box): a JPEG is first decoded at
// decode_reduction, then Lanczos takes it to the exact size. Null on
// failure, with the reader's error text in `error`.
QImage load_image(const QString& path, QSize box = {}, QString* error = nullptr);

// The size of the image in a file as it will be shown (orientation
// applied), read from its header; invalid when it cannot be read.
QSize image_file_size(const QString& path);

}  // namespace ui
