/*
 * Builds the segnatura text of a protocol and draws it as a Code 128 barcode through libzint's
 * vector output. segnatura only assembles strings; drawCode128 encodes the data, then scales the
 * symbol's bars across the given rectangle and paints them as filled black rectangles. The
 * painter's state is saved and restored around the drawing.
 */
#include "printing/Barcode.h"

#include "archive/Records.h"

#include <QPainter>
#include <QRectF>

#include <zint.h>

#include <memory>

namespace quadrilo::printing {

QString segnatura(const QString& aooCode, store::layout::RegisterKind kind, const QString& number, const QString& date)
{
    // The number is taken in its yearly form; without a "/" it was not turned into "number/year",
    // and no segnatura is given.
    const QString numbered = archive::numberText(number.trimmed(), date, true);
    if (!numbered.contains(QLatin1Char('/')))
        return {};
    const QString code = aooCode.trimmed();
    // E for Entrata and U for any other register, after the AOO code and a space when that code is
    // not blank.
    return (code.isEmpty() ? QString() : code + QLatin1Char(' ')) + (kind == store::layout::RegisterKind::Entrata ? QStringLiteral("E ") : QStringLiteral("U "))
        + numbered + QLatin1Char(' ') + date;
}

bool drawCode128(QPainter& painter, const QRectF& area, const QString& data)
{
    // The symbol is freed by ZBarcode_Delete on every return, including the failure returns below.
    const std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
    if (!symbol)
        return false;
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;   // the label prints the segnatura in words already
    const QByteArray bytes = data.toLatin1();
    // Round-tripping through Latin-1 rejects any text with characters outside Latin-1, which
    // toLatin1 would otherwise replace silently; an encoding result at or above ZINT_ERROR, or a
    // vector of zero width, is rejected as well.
    if (data.isEmpty() || QString::fromLatin1(bytes) != data
        || ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                             static_cast<int>(bytes.size()), 0) >= ZINT_ERROR
        || !symbol->vector || symbol->vector->width <= 0)
        return false;
    // The bars fill the area; the quiet zone is the white around it.
    const double scale = area.width() / symbol->vector->width;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const zint_vector_rect* bar = symbol->vector->rectangles; bar; bar = bar->next)
        painter.drawRect(QRectF(area.left() + bar->x * scale, area.top(), bar->width * scale, area.height()));
    painter.restore();
    return true;
}

} // namespace quadrilo::printing
