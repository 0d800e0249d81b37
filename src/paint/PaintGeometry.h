#pragma once

#include <QPointF>

class QPaintDevice;

namespace mailsheet {

// Where and how large a sheet lands on a device: its resolution and the device
// position of the sheet's top-left corner. paintPage turns this into a
// transform of 1 logical unit = 1 mm from the sheet's top-left.
struct PaintGeometry {
    double dpiX = 96.0;
    double dpiY = 96.0;
    QPointF sheetOrigin; // device pixels

    // The device's own resolution, the sheet at sheetOrigin.
    static PaintGeometry forDevice(const QPaintDevice& device, QPointF sheetOrigin = {});
};

} // namespace mailsheet
