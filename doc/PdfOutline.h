#pragma once

// Bookmarks and internal links added to a PDF that QPdfWriter wrote, which
// has no API for either: an incremental update appends a new catalog with
// an outline, new annotation arrays for the pages that get links, and their
// cross-reference section, leaving every byte Qt wrote as it was.

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <vector>

namespace quadrilo::doc {

// A place in the document: a page (from 0) and a height on it in PDF points,
// measured from the bottom of the page as PDF does.
struct PdfPlace {
    int page = 0;
    double top = 0;
};

// One bookmark: level 1 entries are the outline's top level, level 2 entries
// belong to the level 1 entry before them.
struct PdfBookmark {
    QString title;
    int level = 1;
    PdfPlace place;
};

// A clickable area of a page that goes to a place; in PDF points, its y
// measured from the bottom of the page.
struct PdfLink {
    int page = 0;
    QRectF area;
    PdfPlace target;
};

// Appends the outline and the links to pdf, a whole file as QPdfWriter
// wrote it. False, with pdf unchanged, when its structure is not the one
// expected (a catalog, a page tree, a classic cross-reference table).
bool addOutline(QByteArray& pdf, const std::vector<PdfBookmark>& bookmarks, const std::vector<PdfLink>& links);

} // namespace quadrilo::doc
