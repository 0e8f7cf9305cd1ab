#pragma once

// Files already on the computer (a PDF received by e-mail, any document)
// attached to a protocol: copied where the protocols' files are kept.

#include "desktop/PanelContext.h"

#include <QDir>
#include <QString>

namespace quadrilo::scan {

// Lets the user choose a file and keeps a copy of it under a safe name. The
// name of the copy; "" when no file was chosen or the copy failed (told).
QString attachExistingFile(PanelContext& context, QWidget* parent);

} // namespace quadrilo::scan
