#pragma once

namespace mailsheet::units {

// Layout pixel: 1/96 inch. Layout boxes are given in it.
constexpr double kMmPerInch = 25.4;
constexpr double kLayoutDpi = 96.0;
constexpr double kMmPerPx = kMmPerInch / kLayoutDpi;

constexpr double pxToMm(double px) { return px * kMmPerPx; }
constexpr double mmToPx(double mm) { return mm / kMmPerPx; }

// Band positions are kept on a grid of whole tenths of a millimetre.
constexpr int mmToTenths(double mm) { return static_cast<int>(mm * 10.0 + (mm >= 0 ? 0.5 : -0.5)); }
constexpr double tenthsToMm(int tenths) { return tenths / 10.0; }

} // namespace mailsheet::units
