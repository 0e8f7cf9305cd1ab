#pragma once

// Scanned pages as one PDF file, each image kept in the colours it was
// scanned in: black and white as one bit a pixel, grey as grey, colour as
// colour, so that a page of text takes tens of kilobytes, not megabytes.

#include "desktop/Scanner.h"

#include <QString>

#include <vector>

namespace quadrilo {

// The pages as one PDF file, each page the size the scan had at its
// resolution; written whole or not at all. False when it cannot be written.
bool writePdf(const QString& path, const std::vector<ScannedPage>& pages);

} // namespace quadrilo
