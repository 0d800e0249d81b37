/*
 * Reads a paint device's logical resolution, per axis, into the geometry pages are painted with.
 */
#include "paint/PaintGeometry.h"

#include <QPaintDevice>

namespace mailsheet {

PaintGeometry PaintGeometry::forDevice(const QPaintDevice& device, QPointF sheetOrigin)
{
    return {double(device.logicalDpiX()), double(device.logicalDpiY()), sheetOrigin};
}

} // namespace mailsheet
