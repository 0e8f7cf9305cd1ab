#pragma once

// What the user is told once a printout was handed to the printer.

#include "desktop/Dialogs.h"
#include "desktop/Printers.h"

class QWidget;

namespace quadrilo::printing {

// A job that did not reach the printer is told with its reason, a cancelled
// one is told that nothing was printed, a sent one with a notice gets it.
// True when the job was sent.
bool tellPrintOutcome(Dialogs& dialogs, QWidget* parent, const PrintJob& job, const QString& printer);

// What to say when the system lists no printer at all (none installed, or
// no print service running), and how to add one.
QString noPrinterFoundText();
// Tells that there is no printer to print on, and that notDone ("la stampa
// non è stata eseguita"): none found at all, or none chosen and none default.
void tellNoPrinter(Dialogs& dialogs, const Printers& printers, QWidget* parent, const QString& notDone);

} // namespace quadrilo::printing
