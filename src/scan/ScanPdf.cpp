/*
 * Writes scanned pages into a PDF 1.4 by hand. Each page has three objects: an image XObject, a
 * content stream that scales the image over the whole page, and a page object. The page tree and
 * the catalog get their numbers first through reserve(), so pages can refer to the tree, and are
 * written last. Every object's byte offset is kept for the cross-reference table that finish()
 * writes. One-bit images are stored as deflated bit rows, and grey or colour images as JPEG.
 */
#include "scan/ScanPdf.h"

#include <QBuffer>
#include <QImageWriter>
#include <QFileInfo>
#include <QSaveFile>

namespace quadrilo {

namespace {

constexpr int kJpegQuality = 85;

struct EncodedImage {
    QByteArray data;
    // These names go into the image dictionary after a slash, so they must be valid PDF names.
    QByteArray filter;       // DCTDecode or FlateDecode
    QByteArray colourSpace;  // DeviceGray or DeviceRGB
    int bits = 8;
};

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    // A failed encoding gives empty bytes, which makes writePdf refuse the whole document.
    return writer.write(image) ? bytes : QByteArray();
}

// Rows of one bit a pixel, 1 for white as DeviceGray reads it, each row
// whole bytes, deflated.
QByteArray monochromeRows(const QImage& image)
{
    const QImage mono = image.convertToFormat(QImage::Format_Mono);
    // Format_Mono's palette may put white at either index, so the greys are compared and the bits
    // inverted when index 0 is the lighter.
    const bool zeroIsWhite = qGray(mono.color(0)) > qGray(mono.color(1));
    // Each row is padded to whole bytes, as PDF expects, and only those bytes are taken from the
    // wider scan line. A width of 1700 gives 213 bytes.
    const int rowBytes = (mono.width() + 7) / 8;
    QByteArray rows;
    rows.reserve(rowBytes * mono.height());
    for (int y = 0; y < mono.height(); ++y) {
        const uchar* line = mono.constScanLine(y);
        for (int x = 0; x < rowBytes; ++x)
            rows.append(static_cast<char>(zeroIsWhite ? ~line[x] : line[x]));
    }
    // qCompress puts a four-byte length before the zlib stream. Dropping it leaves exactly what
    // FlateDecode reads.
    return qCompress(rows, 9).mid(4);   // zlib's stream, without Qt's length
}

EncodedImage encode(const QImage& image)
{
    // Only a one-bit image takes the bit-row path. Grey images go as one-channel JPEG and every
    // other image as RGB JPEG.
    if (image.depth() == 1)
        return {monochromeRows(image), "FlateDecode", "DeviceGray", 1};
    if (image.isGrayscale())
        return {jpeg(image.convertToFormat(QImage::Format_Grayscale8)), "DCTDecode", "DeviceGray", 8};
    return {jpeg(image.convertToFormat(QImage::Format_RGB888)), "DCTDecode", "DeviceRGB", 8};
}

class PdfFile {
public:
    // Objects are numbered from 1 in the order they are begun.
    int begin()
    {
        // The offset is taken before the header is written, so it points at the object's first
        // byte.
        m_offsets.push_back(m_bytes.size());
        const int number = static_cast<int>(m_offsets.size());
        m_bytes += QByteArray::number(number) + " 0 obj\n";
        return number;
    }
    void end() { m_bytes += "\nendobj\n"; }
    void add(const QByteArray& text) { m_bytes += text; }
    int reserve()
    {
        // −1 holds the slot until beginReserved gives the real offset. After reserving 1 and 2,
        // the first begin() returns 3.
        m_offsets.push_back(-1);
        return static_cast<int>(m_offsets.size());
    }
    void beginReserved(int number)
    {
        m_offsets[static_cast<size_t>(number - 1)] = m_bytes.size();
        m_bytes += QByteArray::number(number) + " 0 obj\n";
    }
    QByteArray finish(int catalog, int info)
    {
        const qsizetype xref = m_bytes.size();
        // Entry 0 is the required free head of the list, so Size is the object count plus one.
        // Each entry is a ten-digit offset and a five-digit generation in PDF's fixed twenty-byte
        // layout.
        m_bytes += "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (qsizetype offset : m_offsets)
            m_bytes += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        m_bytes += "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root " + QByteArray::number(catalog)
            + " 0 R /Info " + QByteArray::number(info) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return m_bytes;
    }

private:
    QByteArray m_bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> m_offsets;
};

// Coordinates are written with two decimals.
QByteArray number(double value) { return QByteArray::number(value, 'f', 2); }

// A text of the document's information, as a PDF string in UTF-16.
QByteArray pdfText(const QString& text)
{
    // The text is written as a hex string of UTF-16 code units after the FEFF mark, so "Ab"
    // becomes <FEFF00410062>. Characters outside the BMP come out as two surrogate units.
    QByteArray hex = "<FEFF";
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + ">";
}

} // namespace

bool writePdf(const QString& path, const std::vector<ScannedPage>& pages)
{
    if (pages.empty())
        return false;
    PdfFile pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    std::vector<int> pageObjects;
    for (const ScannedPage& page : pages) {
        const EncodedImage image = encode(page.image);
        if (image.data.isEmpty())
            return false;
        // Pages without a resolution are taken as 200 dpi. 1700 pixels at 200 dpi make 612 points,
        // which is 8.5 inches.
        const double dpi = page.dpi > 0 ? page.dpi : 200;
        const double width = page.image.width() * 72.0 / dpi;
        const double height = page.image.height() * 72.0 / dpi;

        const int xobject = pdf.begin();
        pdf.add("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(page.image.width()) + " /Height "
                + QByteArray::number(page.image.height()) + " /ColorSpace /" + image.colourSpace + " /BitsPerComponent "
                + QByteArray::number(image.bits) + " /Filter /" + image.filter + " /Length " + QByteArray::number(image.data.size())
                + " >>\nstream\n");
        pdf.add(image.data);
        pdf.add("\nendstream");
        pdf.end();

        // An image is drawn in a unit square, so the cm matrix scales it to the page's width and
        // height in points.
        const QByteArray drawing = "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Scan Do Q\n";
        const int contents = pdf.begin();
        pdf.add("<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "endstream");
        pdf.end();

        pageObjects.push_back(pdf.begin());
        pdf.add("<< /Type /Page /Parent " + QByteArray::number(tree) + " 0 R /MediaBox [0 0 " + number(width) + ' ' + number(height)
                + "] /Resources << /XObject << /Scan " + QByteArray::number(xobject) + " 0 R >> >> /Contents "
                + QByteArray::number(contents) + " 0 R >>");
        pdf.end();
    }
    // The tree's number was reserved at the start, so pages written earlier could already point to
    // it.
    pdf.beginReserved(tree);
    QByteArray kids;
    for (int page : pageObjects)
        kids += QByteArray::number(page) + " 0 R ";
    pdf.add("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageObjects.size()) + " >>");
    pdf.end();
    pdf.beginReserved(catalog);
    pdf.add("<< /Type /Catalog /Pages " + QByteArray::number(tree) + " 0 R >>");
    pdf.end();
    const int info = pdf.begin();
    pdf.add("<< /Creator " + pdfText(QStringLiteral("Quadrilo")) + " /Title " + pdfText(QFileInfo(path).completeBaseName()) + " >>");
    pdf.end();

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file at that path as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(pdf.finish(catalog, info)) >= 0 && file.commit();
}

} // namespace quadrilo
