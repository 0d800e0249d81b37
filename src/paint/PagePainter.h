#pragma once

#include "engine/PageModel.h"
#include "paint/PaintGeometry.h"

class QPainter;

namespace mailsheet {

// Paints one page of the page model as it stands: preview, printer, PDF and
// PNG all come through here, so they cannot disagree. Nothing is measured or
// laid out; the painter's state is restored afterwards.
void paintPage(const page::Page& page, QPainter& painter, const PaintGeometry& geometry);

} // namespace mailsheet
