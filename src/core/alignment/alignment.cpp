/*
 * Applies, multiplies, inverts, judges and fits 3 × 3 projective transforms. from_points()
 * normalises both point sets, sums the normal equations, has solve() work them out and then undoes
 * the normalisation with compose() and inverse(). plausible() is a separate test that
 * from_points() does not run, so a fitted transform can still fail it. No state is kept between
 * calls, and a fit or inversion that fails returns an empty optional.
 */
#include "core/alignment/alignment.h"

#include <algorithm>
#include <cmath>

namespace alignment {

// The caller keeps p off the line where w is 0, since points there have no finite image.
QPointF apply(const Homography& h, QPointF p) {
  const double w = h[6] * p.x() + h[7] * p.y() + h[8];
  return {(h[0] * p.x() + h[1] * p.y() + h[2]) / w, (h[3] * p.x() + h[4] * p.y() + h[5]) / w};
}

// The sums need r to start at zero. The product is not rescaled, so its last element need not be
// 1.
Homography compose(const Homography& a, const Homography& b) {
  Homography r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return r;
}

// Divides the adjugate by the determinant. c already holds the cofactors transposed, which is why
// the determinant's first-row expansion uses c[0], c[3] and c[6]. The limit on det is absolute:
// scaling(1e-7, 1e-7) has det 1e-14 and gives none.
std::optional<Homography> inverse(const Homography& h) {
  const Homography c = {h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
                        h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
                        h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
  const double det = h[0] * c[0] + h[1] * c[3] + h[2] * c[6];
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  Homography r;
  for (int i = 0; i < 9; ++i) r[static_cast<size_t>(i)] = c[static_cast<size_t>(i)] / det;
  return r;
}

Homography scaling(double sx, double sy) { return {sx, 0, 0, 0, sy, 0, 0, 0, 1}; }

bool plausible(const Homography& h, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  for (double v : h)
    if (!std::isfinite(v)) return false;
  const QPointF corners[] = {{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}};
  const QPointF centre(width / 2.0, height / 2.0);
  QPointF mapped[4];
  for (int i = 0; i < 4; ++i) {
    // w is linear in the point, so being positive at four corners makes it positive over the whole
    // picture, the centre included. At (0, 0) it equals h[8], so a matrix multiplied by -1 is
    // refused although it maps points alike.
    if (h[6] * corners[i].x() + h[7] * corners[i].y() + h[8] <= 0) return false;  // behind the camera
    mapped[i] = apply(h, corners[i]);
  }
  // The shoelace sum gives twice the signed area, and turns adds the sign of the bend at each
  // corner. A convex outline bends one way four times; a bow-tie has two bends each way and sums
  // to 0.
  double area = 0;
  int turns = 0;
  for (int i = 0; i < 4; ++i) {
    const QPointF a = mapped[i], b = mapped[(i + 1) % 4], c = mapped[(i + 2) % 4];
    area += a.x() * b.y() - b.x() * a.y();
    const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
    turns += cross > 0 ? 1 : cross < 0 ? -1 : 0;
  }
  if (std::abs(turns) != 4) return false;  // not convex
  // Halving both sides gives 0.25, which still passes.
  const double area_scale = std::abs(area) / 2 / (double(width) * height);
  if (area_scale < 0.25 || area_scale > 4) return false;
  // The local stretch at the corners and the centre.
  for (const QPointF& p : {corners[0], corners[1], corners[2], corners[3], centre}) {
    const double w = h[6] * p.x() + h[7] * p.y() + h[8];
    const double u = h[0] * p.x() + h[1] * p.y() + h[2];
    const double v = h[3] * p.x() + h[4] * p.y() + h[5];
    // The partial derivatives of u / w and v / w by the quotient rule: how the transform stretches
    // a tiny square around p.
    const double a = (h[0] * w - u * h[6]) / (w * w), b = (h[1] * w - u * h[7]) / (w * w);
    const double c = (h[3] * w - v * h[6]) / (w * w), d = (h[4] * w - v * h[7]) / (w * w);
    // Singular values of [a b; c d].
    const double s = a * a + b * b + c * c + d * d;
    const double det = std::abs(a * d - b * c);
    // Rounding can push the difference just below zero when both stretches are equal, and the root
    // would then be NaN. For scaling(1.6, 1), s is 3.56, det 1.6 and root 0.78, so big is 1.6 and
    // small 1: refused, as the ratio exceeds 1.5.
    const double root = std::sqrt(std::max(0.0, s * s / 4 - det * det));
    const double big = std::sqrt(s / 2 + root), small = std::sqrt(std::max(0.0, s / 2 - root));
    if (small <= 0 || big / small > 1.5) return false;
    // The geometric mean of the two stretches.
    const double scale = std::sqrt(det);
    if (scale < 0.5 || scale > 2) return false;
  }
  return true;
}

namespace {

// Solves the n × n system m x = rhs (m row by row) by Gaussian elimination
// with partial pivoting; none when it is (nearly) singular.
std::optional<std::vector<double>> solve(std::vector<double> m, std::vector<double> rhs) {
  const size_t n = rhs.size();
  double largest = 0;
  for (double v : m) largest = std::max(largest, std::abs(v));
  // With only zeros the relative pivot limit below would be 0 and could not catch the division by
  // zero.
  if (largest == 0) return std::nullopt;
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r)
      if (std::abs(m[r * n + col]) > std::abs(m[pivot * n + col])) pivot = r;
    // Measured against the largest entry, so the verdict does not depend on the system's overall
    // scale.
    if (std::abs(m[pivot * n + col]) < 1e-9 * largest) return std::nullopt;
    if (pivot != col) {
      for (size_t k = 0; k < n; ++k) std::swap(m[col * n + k], m[pivot * n + k]);
      std::swap(rhs[col], rhs[pivot]);
    }
    for (size_t r = col + 1; r < n; ++r) {
      const double f = m[r * n + col] / m[col * n + col];
      for (size_t k = col; k < n; ++k) m[r * n + k] -= f * m[col * n + k];
      rhs[r] -= f * rhs[col];
    }
  }
  std::vector<double> x(n);
  // Back substitution from the last row up; the test before the decrement lets the unsigned index
  // stop after 0.
  for (size_t i = n; i-- > 0;) {
    double s = rhs[i];
    for (size_t k = i + 1; k < n; ++k) s -= m[i * n + k] * x[k];
    x[i] = s / m[i * n + i];
  }
  return x;
}

// The similarity taking the points' centroid to the origin and their mean
// distance from it to √2 (keeps the fit well conditioned).
std::optional<Homography> normaliser(const std::vector<QPointF>& pts) {
  // Needs at least one point. The corners of a 200 × 200 square have their centre at (100, 100)
  // and mean distance 141.4, so s is 0.01 and (0, 0) goes to (-1, -1).
  QPointF c;
  for (const QPointF& p : pts) c += p;
  c /= static_cast<double>(pts.size());
  double d = 0;
  for (const QPointF& p : pts) d += std::hypot(p.x() - c.x(), p.y() - c.y());
  d /= static_cast<double>(pts.size());
  if (d < 1e-9) return std::nullopt;
  const double s = std::sqrt(2.0) / d;
  return Homography{s, 0, -s * c.x(), 0, s, -s * c.y(), 0, 0, 1};
}

}  // namespace

std::optional<Homography> from_points(const std::vector<QPointF>& second, const std::vector<QPointF>& first) {
  const size_t n = second.size();
  if (n < 3 || first.size() != n) return std::nullopt;
  const auto ts = normaliser(second), tf = normaliser(first);
  if (!ts || !tf) return std::nullopt;
  const auto tf_inv = inverse(*tf);
  if (!tf_inv) return std::nullopt;
  // Three pairs give six equations, enough only for an affine transform whose last row stays 0 0
  // 1.
  const size_t unknowns = n == 3 ? 6 : 8;
  // Normal equations of the linear system, two rows a pair.
  std::vector<double> ata(unknowns * unknowns), atb(unknowns);
  for (size_t i = 0; i < n; ++i) {
    const QPointF p = apply(*ts, second[i]), q = apply(*tf, first[i]);
    const double x = p.x(), y = p.y(), X = q.x(), Y = q.y();
    std::vector<std::pair<std::vector<double>, double>> rows;
    if (unknowns == 6) {
      rows = {{{x, y, 1, 0, 0, 0}, X}, {{0, 0, 0, x, y, 1}, Y}};
    } else {
      // X = (a x + b y + c) / (g x + h y + 1) multiplied out by its denominator becomes linear in
      // the unknowns.
      rows = {{{x, y, 1, 0, 0, 0, -X * x, -X * y}, X}, {{0, 0, 0, x, y, 1, -Y * x, -Y * y}, Y}};
    }
    for (const auto& [a, b] : rows) {
      for (size_t r = 0; r < unknowns; ++r) {
        for (size_t c = 0; c < unknowns; ++c) ata[r * unknowns + c] += a[r] * a[c];
        atb[r] += a[r] * b;
      }
    }
  }
  const auto x = solve(ata, atb);
  if (!x) return std::nullopt;
  const std::vector<double>& v = *x;
  const Homography hn = unknowns == 6 ? Homography{v[0], v[1], v[2], v[3], v[4], v[5], 0, 0, 1}
                                      : Homography{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 1};
  // Read from the right: normalise the second picture's point, apply the fit, undo the first's
  // normalisation.
  Homography h = compose(*tf_inv, compose(hn, *ts));
  if (std::abs(h[8]) < 1e-12) return std::nullopt;
  for (double& e : h) e /= h[8];
  // Collinear points in the first picture can still give a solvable system but flatten the plane
  // to a line.
  if (!inverse(h)) return std::nullopt;
  return h;
}

}  // namespace alignment
