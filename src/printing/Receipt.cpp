/*
 * Produces the PDF receipt for an incoming protocol. makeReceipt refuses anything but an Entrata
 * protocol that is not cancelled, and gathers the office heading, number, date, correspondent,
 * subject, attachments, segnatura, user and time into ReceiptFacts. writeReceipt draws them on one
 * A4 page in a temporary folder; the attachment store then keeps the file under a free name, and
 * the stored copy is opened. All drawing uses a fixed window in points, with paragraph moving a
 * running y down the page.
 */
#include "printing/Receipt.h"

#include "printing/Barcode.h"
#include "printing/TextFit.h"
#include "store/AttachmentFolder.h"
#include "store/Layout.h"
#include "store/Sheet.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace quadrilo::printing {

namespace {

namespace layout = store::layout;

// A4 upright, in points.
constexpr double kPaperWidth = 595;
constexpr double kPaperHeight = 842;
constexpr double kMargin = 56;
// The body is 595 - 2 × 56 = 483 points wide.
constexpr double kWidth = kPaperWidth - 2 * kMargin;

// Draws text wrapped in the body's width from y; the y under it.
double paragraph(QPainter& painter, double y, const QString& text, double size, bool bold = false)
{
    QFont font = printFont(size);
    font.setBold(bold);
    painter.setFont(font);
    // The box is practically unbounded in height, so only the width limits the wrapping; the
    // height measured is the space the paragraph takes.
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, kWidth, 1e6), Qt::TextWordWrap, text);
    painter.drawText(QRectF(kMargin, y, kWidth, bounds.height() + 2), Qt::TextWordWrap, text);
    // The gap below scales with the font size: 11-point text leaves 6.6 points before the next
    // paragraph.
    return y + bounds.height() + size * 0.6;
}

} // namespace

QString writeReceipt(const ReceiptFacts& facts, const QString& path)
{
    QSaveFile file(path);   // whole or not at all
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("il file %1 non si può scrivere").arg(path);
    {
        // The writer and painter live in this inner block so the PDF is finished into the file
        // before commit.
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("Ricevuta del protocollo %1").arg(facts.number));
        pdf.setCreator(QStringLiteral("Quadrilo"));
        // Zero margins make the whole page paintable, so kMargin alone sets the white border.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&pdf);
        // The window maps painter coordinates to A4 points whatever the writer's resolution, so
        // every number below is in points.
        painter.setWindow(0, 0, static_cast<int>(kPaperWidth), static_cast<int>(kPaperHeight));
        painter.setViewport(0, 0, pdf.width(), pdf.height());
        double y = kMargin;
        // Blank lines are skipped, but the large bold style goes by index 0 only, so with a blank
        // name no other line takes it: 13-point bold for the name, 10 points for the rest.
        for (int i = 0; i < facts.owner.size(); ++i)
            if (!facts.owner[i].trimmed().isEmpty())
                y = paragraph(painter, y, facts.owner[i], i == 0 ? 13 : 10, i == 0);
        y += 10;
        painter.setPen(QPen(Qt::black, 0.5));
        painter.drawLine(QPointF(kMargin, y), QPointF(kMargin + kWidth, y));
        y += 24;
        y = paragraph(painter, y, QStringLiteral("Ricevuta di protocollazione"), 16, true);
        y += 8;
        y = paragraph(painter, y, QStringLiteral("Il documento ricevuto da %1 è stato registrato al protocollo n. %2 del %3.")
                                      .arg(facts.correspondent, facts.number, facts.date),
                      11);
        y = paragraph(painter, y, QStringLiteral("Oggetto: %1").arg(facts.subject), 11);
        const QString attachments = facts.attachments.trimmed();
        y = paragraph(painter, y, QStringLiteral("Allegati: %1").arg(attachments.isEmpty() ? QStringLiteral("nessuno") : attachments), 11);
        y += 18;
        // Without a segnatura neither the barcode nor its text is drawn; the barcode box is 300 by
        // 48 points, and y moves 54 past its top.
        if (!facts.segnatura.isEmpty()) {
            drawCode128(painter, QRectF(kMargin, y, 300, 48), facts.segnatura);
            y += 54;
            y = paragraph(painter, y, QStringLiteral("Segnatura: %1").arg(facts.segnatura), 9);
        }
        y += 24;
        paragraph(painter, y, QStringLiteral("Rilasciata il %1 alle %2 da %3.")
                                  .arg(facts.issuedAt.toString(QStringLiteral("dd/MM/yyyy")), facts.issuedAt.toString(QStringLiteral("HH:mm")),
                                       facts.issuedBy),
                  9);
    }
    // commit replaces the target only now; if it fails, any file already at path is left as it
    // was.
    if (!file.commit())
        return QStringLiteral("il file %1 non si può scrivere").arg(path);
    return {};
}

QString receiptBaseName(const archive::Fields& fields, bool yearly)
{
    // Slashes become dashes so the number can be part of a file name, e.g. "0000012/2026" gives
    // "Entrata-0000012-2026 ricevuta".
    return QStringLiteral("Entrata-%1 ricevuta").arg(archive::numberText(fields, yearly).replace(u'/', u'-'));
}

QString makeReceipt(PanelContext& context, QWidget* parent, const std::optional<archive::Protocol>& shown)
{
    if (!shown || shown->id.kind != layout::RegisterKind::Entrata) {
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("Scegliere prima dall'elenco il protocollo in Entrata di cui rilasciare la ricevuta."),
                                MessageIcon::Information);
        return {};
    }
    if (shown->cancellation) {
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("Il protocollo %1 in Entrata è annullato: non se ne rilascia la ricevuta.")
                                    .arg(archive::numberText(shown->fields, context.records().compliantRegister())),
                                MessageIcon::Information);
        return {};
    }
    // Reads an office cell from the settings; an empty fiscal code or VAT cell yields an empty
    // line, which writeReceipt skips.
    const auto owner = [&](const layout::CellLocation& cell) { return context.settings().text(cell); };
    const bool yearly = context.records().compliantRegister();
    const archive::Fields& fields = shown->fields;
    ReceiptFacts facts;
    facts.owner = {owner(layout::kOwnerName), owner(layout::kOwnerSeat),
                   owner(layout::kOwnerFiscalCode).isEmpty() ? QString() : QStringLiteral("Codice Fiscale %1").arg(owner(layout::kOwnerFiscalCode)),
                   owner(layout::kOwnerVatNumber).isEmpty() ? QString() : QStringLiteral("Partita IVA %1").arg(owner(layout::kOwnerVatNumber))};
    facts.number = archive::numberText(fields, yearly);
    facts.date = archive::fieldText(fields, archive::Field::Date);
    facts.correspondent = archive::fieldText(fields, archive::Field::Correspondent);
    facts.subject = archive::fieldText(fields, archive::Field::Subject);
    facts.attachments = archive::fieldText(fields, archive::Field::Attachments);
    facts.segnatura = segnatura(owner(layout::kOwnerAooCode), shown->id.kind, shown->number(), facts.date);
    facts.issuedBy = context.loggedInUser;
    facts.issuedAt = context.clock.now();

    archive::AttachmentStore& attachments = context.attachments();
    // Written aside, then kept beside the protocol's files.
    QTemporaryDir aside;
    const QString written = aside.filePath(QStringLiteral("ricevuta.pdf"));
    QString problem = aside.isValid() ? writeReceipt(facts, written) : aside.errorString();
    QString path;
    // keepUnderFreeName picks an unused name from the base name and calls the lambda to copy the
    // written PDF under it, putting any error into problem. When writing failed this is skipped,
    // and problem keeps the write error.
    const QString name = problem.isEmpty()
        ? attachments.keepUnderFreeName(receiptBaseName(fields, yearly) + QStringLiteral(".pdf"),
                                        [&](const QString& free, QString& why) { return attachments.keepFile(free, written, why); }, problem)
        : QString();
    if (!name.isEmpty())
        path = attachments.fileToOpen(name, problem);
    // An empty path covers a failure at any step (temporary folder, writing, storing or locating
    // the kept file), and problem holds that step's reason.
    if (path.isEmpty()) {
        context.dialogs.message(parent, kProductName, QStringLiteral("ERRORE: La ricevuta non è stata scritta: %1.").arg(problem),
                                MessageIcon::Stop);
        return {};
    }
    // A failed open still returns the path, since the receipt exists; the user is only told that
    // there is no PDF reader.
    if (!context.desktop.openDocument(path))
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("La ricevuta è stata scritta in %1, ma su questo computer manca un programma per leggere i file PDF.")
                                    .arg(QDir::toNativeSeparators(path)),
                                MessageIcon::Information);
    return path;
}

} // namespace quadrilo::printing
