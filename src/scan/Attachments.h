#pragma once

// Files already on the computer (a PDF received by e-mail, any document)
// attached to a protocol: copied into the attachment folder.

#include "desktop/PanelContext.h"

#include <QDir>
#include <QString>

namespace quadrilo::scan {

// Lets the user choose a file and copies it into Prot under a safe name. The
// name of the copy; "" when no file was chosen or the copy failed (told).
QString attachExistingFile(PanelContext& context, QWidget* parent);

} // namespace quadrilo::scan
