#pragma once

// quadrilo-archivio: creates, lists and copies Protocollo.xls workbooks from the
// command line, through the same code the program uses.

#include <QStringList>

#include <cstdio>

namespace quadrilo::archivio {

// Runs one command; returns the process exit status (0 ok, 1 failure, 2 usage).
// A password given as "-" is read as one line of in; one that is missing is
// asked twice on in when it is a terminal. The confirmation of a copy that
// has no checksum is read from in too.
int run(const QStringList& arguments, std::FILE* in, std::FILE* out, std::FILE* err);

// Whether an archive argument is a shared archive's libpq URI or key=value
// string rather than a folder or a file.
bool isDatabaseAddress(const QString& archive);

} // namespace quadrilo::archivio
