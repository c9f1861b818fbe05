#pragma once
#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Registering a later photo of a scalp area onto an earlier one: the
// projective transform between them, from matched features (when the
// program is built with OpenCV) or from points the doctor picked, and the
// rules a transform must pass before a comparison trusts it. Pixels reach
// this code as grey 8-bit buffers; decoding stays with the caller.
namespace alignment {

// A 3 × 3 projective transform, row by row, taking a point (x, y) of the
// second picture to (h0 x + h1 y + h2, h3 x + h4 y + h5) / (h6 x + h7 y + h8)
// in the first. Coordinates are pixels of the pictures' own sizes.
using Homography = std::array<double, 9>;

inline constexpr Homography IDENTITY = {1, 0, 0, 0, 1, 0, 0, 0, 1};

QPointF apply(const Homography& h, QPointF p);
std::optional<Homography> inverse(const Homography& h);
// a ∘ b: first b, then a.
Homography compose(const Homography& a, const Homography& b);
// Scales x and y by s (s 0.5 halves both sides of a picture).
Homography scaling(double sx, double sy);

// The refusal shown when no trustworthy transform was found.
inline const char* const REFUSAL = "无法自动对齐：两张图像的共同特征不足，请手动选取对应点";

// Whether a transform of a `width` × `height` second picture is one a
// camera moved between visits can make: every corner in front of the
// camera, the outline convex, the area scale between 0.5 and 2 and the
// shear (the ratio of the stretch along two axes) at most 1.5 anywhere.
bool plausible(const Homography& h, int width, int height);

// The transform from three or four picked point pairs (second → first):
// three give the affine transform through them, four the projective one
// (more are fitted by least squares). None when the points are too few,
// collinear or repeated.
std::optional<Homography> from_points(const std::vector<QPointF>& second, const std::vector<QPointF>& first);

// A grey picture, one byte a pixel, rows `stride` bytes apart. The buffer
// belongs to the caller.
struct GreyView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// The longest side the automatic registration works on; larger pictures
// are shrunk to it first.
inline constexpr int WORK_SIDE = 2000;

struct Registration {
  std::optional<Homography> transform;  // second → first, in the given pictures' pixels
  int inliers = 0;                      // matches that agree with the transform
  QString refusal;                      // why there is none
};

// Whether this build registers pictures automatically.
bool automatic_available();

// Registers `second` onto `first`: ORB features matched both ways, a
// RANSAC homography, refined by ECC on half-size copies. Refuses (REFUSAL)
// when fewer than MIN_INLIERS matches agree or the transform is not
// plausible. Safe on any thread.
Registration register_pair(const GreyView& first, const GreyView& second);

inline constexpr int MIN_INLIERS = 50;

}  // namespace alignment
