#pragma once

// The segnatura of a protocol as people and scanners read it, and its
// Code 128 barcode drawn by libzint.

#include "store/Layout.h"

#include <QString>

class QPainter;
class QRectF;

namespace quadrilo::printing {

// "AOO1 E 0000120/2026 13/12/2026": the office's Codice AOO (when it has
// one), the register, the number with its year, the date of registration.
// "" when the number or the date is not one.
QString segnatura(const QString& aooCode, store::layout::RegisterKind kind, const QString& number, const QString& date);

// Draws data as Code 128, its bars filling area: the caller leaves ten bars'
// width of white on either side, the quiet zone scanners need. False when
// libzint cannot encode it.
bool drawCode128(QPainter& painter, const QRectF& area, const QString& data);

} // namespace quadrilo::printing
