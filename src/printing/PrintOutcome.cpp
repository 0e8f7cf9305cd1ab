/*
 * Turns a finished print job, or the lack of a printer, into a single message box shown through
 * the Dialogs interface. The result of tellPrintOutcome lets the caller carry on only after a sent
 * job. tellNoPrinter picks between "no printer at all" and "no default printer" by whether the
 * system lists any printer names.
 */
#include "printing/PrintOutcome.h"

#include "desktop/PanelContext.h"

namespace quadrilo::printing {

bool tellPrintOutcome(Dialogs& dialogs, QWidget* parent, const PrintJob& job, const QString& printer)
{
    switch (job.outcome) {
    case PrintJob::Outcome::Sent:
        // A sent job counts as a success even when it carries a notice: the notice is shown as a
        // warning and the result is still true.
        if (!job.notice.isEmpty())
            dialogs.message(parent, kProductName, job.notice, MessageIcon::Warning);
        return true;
    case PrintJob::Outcome::Cancelled:
        dialogs.message(parent, kProductName, QStringLiteral("Stampa annullata: non è stato stampato nulla."), MessageIcon::Information);
        return false;
    case PrintJob::Outcome::Failed:
        dialogs.message(parent, kProductName,
                        QStringLiteral(" ERRORE: La stampa su %1 non è arrivata alla stampante: %2 !").arg(printer, job.problem),
                        MessageIcon::Stop);
        return false;
    }
    // Reached only for an outcome outside the three listed ones, which counts as not sent.
    return false;
}

QString noPrinterFoundText()
{
    return QStringLiteral("Su questo computer non è stata trovata nessuna stampante.\n"
                          "Per aggiungerne una: Impostazioni di sistema > Stampanti, oppure l'indirizzo http://localhost:631 "
                          "nel browser; se l'elenco resta vuoto, occorre installare e avviare il servizio di stampa CUPS "
                          "(pacchetto cups).");
}

void tellNoPrinter(Dialogs& dialogs, const Printers& printers, QWidget* parent, const QString& notDone)
{
    // Any listed printer makes the second message apply, which tells how to set a default or pick
    // a printer in the list window; there notDone stays lowercase mid-sentence.
    if (printers.printerNames().isEmpty())
        dialogs.message(parent, kProductName, QStringLiteral(" ERRORE: %1 !\n").arg(notDone.at(0).toUpper() + notDone.mid(1)) + noPrinterFoundText(),
                        MessageIcon::Stop);
    else
        dialogs.message(parent, kProductName,
                        QStringLiteral(" ERRORE: Nessuna stampante predefinita: %1 !\n"
                                       "Occorre impostare una stampante predefinita (Impostazioni di sistema > Stampanti), "
                                       "oppure stampare prima una lista dal pannello Stampe su una stampante scelta dall'elenco.")
                            .arg(notDone),
                        MessageIcon::Stop);
}

} // namespace quadrilo::printing
