#pragma once
#include <QByteArray>
#include <QSize>

// The display-free rules of showing and archiving pictures: the one fit
// rule every picture on screen follows, how far a JPEG is shrunk while it is
// decoded, and what an uploaded file must be before it is archived.
namespace pictures {

// The size of an image of `image` pixels fitted into `box`: proportions
// kept, never enlarged. scale = min(box w / w, box h / h, 1); each side is
// the whole part of side × scale (a hair above the product, so that
// 3000 × (765 / 3000) stays 765), at least 1. Invalid for an empty image or
// box.
QSize fit_within(QSize image, QSize box);

// The reduction 1, 2, 4 or 8 at which a JPEG of `raw` size is decoded for
// a `target` size: the largest one whose decoded size (sides rounded up)
// is still at least the target on both sides.
int decode_reduction(QSize raw, QSize target);

// The largest picture the archive takes, in pixels (100 megapixels: above
// every clinic and phone camera, far below a decompression bomb).
inline constexpr qint64 MAX_PIXELS = 100'000'000;

// The memory a decoder may take for one picture, in megabytes: a picture of
// MAX_PIXELS at four bytes a pixel, and a little room.
inline constexpr int DECODE_LIMIT_MB = 420;

// Whether the bytes of a JPEG file hold every scan up to the end-of-image
// marker. A JPEG cut short still decodes (the missing rows come out grey),
// so only its markers tell that it is incomplete. Bytes after the end
// marker (a phone's appended data) do not matter.
bool jpeg_complete(const QByteArray& bytes);

}  // namespace pictures
