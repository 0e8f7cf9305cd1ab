/*
 * Reads the newest classic cross-reference table and trailer of a PDF, then appends an incremental
 * update to it. The update holds new objects for an outline tree and for link annotations,
 * rewritten copies of the catalog and of each linked page's annotation array, and a
 * cross-reference section chained back through /Prev. readStructure supplies the object offsets
 * and trailer text that objectText and reference use to walk from the trailer's /Root to the
 * catalog, the page tree's /Kids and each page's /Annots. New objects are numbered upward from the
 * old /Size, while rewritten objects keep their numbers so the new table overrides their old
 * entries. The file is built in a copy and assigned to pdf only at the end.
 */
#include "PdfOutline.h"

#include <QRegularExpression>

#include <map>
#include <optional>

namespace quadrilo::doc {
namespace {

// The objects of the file as its last cross-reference section lists them.
struct Structure {
    // Byte offset of each in-use object, keyed by object number; free entries are not kept.
    std::map<int, qint64> offsets;
    // Text from the trailer keyword up to startxref, later searched for /Size, /Root, /Info and
    // /ID.
    QString trailer;
    // Offset of the section read, written as /Prev in the update so readers still reach it.
    qint64 xref = 0;
};

// Returns the trimmed line starting at pos and moves pos past its newline, or to the end when
// there is none; trimming also drops a carriage return, so CRLF lines read the same.
QByteArray lineAt(const QByteArray& pdf, qint64& pos)
{
    const qint64 end = pdf.indexOf('\n', pos);
    const QByteArray line = pdf.mid(pos, (end < 0 ? pdf.size() : end) - pos);
    pos = end < 0 ? pdf.size() : end + 1;
    return line.trimmed();
}

std::optional<Structure> readStructure(const QByteArray& pdf)
{
    Structure s;
    // The last startxref points to the newest section, which is the only one read; sections it
    // chains to are not followed.
    const qint64 at = pdf.lastIndexOf("startxref");
    if (at < 0)
        return std::nullopt;
    qint64 pos = at + 9;
    lineAt(pdf, pos);   // the rest of the keyword's line
    bool ok = false;
    s.xref = lineAt(pdf, pos).toLongLong(&ok);
    // The table must start before the keyword that points to it.
    if (!ok || s.xref <= 0 || s.xref >= at)
        return std::nullopt;
    pos = s.xref;
    if (lineAt(pdf, pos) != "xref")
        return std::nullopt;   // a cross-reference stream: not what QPdfWriter writes
    // Each pass reads one subsection header "from count" and its entries, until the trailer line
    // ends the table.
    for (;;) {
        const qint64 start = pos;
        const QByteArray line = lineAt(pdf, pos);
        if (line.startsWith("trailer")) {
            s.trailer = QString::fromLatin1(pdf.mid(start, at - start));
            break;
        }
        const QList<QByteArray> range = line.split(' ');
        bool first = false, count = false;
        const int from = range.value(0).toInt(&first);
        const int n = range.value(1).toInt(&count);
        // Checked after the header is read: a position at or past startxref means no trailer came
        // before it.
        if (range.size() != 2 || !first || !count || pos >= at)
            return std::nullopt;
        for (int i = 0; i < n; ++i) {
            const QList<QByteArray> entry = lineAt(pdf, pos).split(' ');
            if (entry.size() < 3)
                return std::nullopt;
            // An entry such as "0000000015 00000 n" records object from+i at offset 15; free "f"
            // entries are skipped.
            if (entry[2] == "n")
                s.offsets[from + i] = entry[0].toLongLong();
        }
    }
    return s;
}

// The text between "N 0 obj" and "endobj", for objects without streams.
QString objectText(const QByteArray& pdf, const Structure& s, int number)
{
    const auto found = s.offsets.find(number);
    if (found == s.offsets.end())
        return {};
    // Searched from the object's offset, the first "obj" is that of its "N 0 obj" header; an
    // unknown number, such as -1 from a failed reference, gives an empty string.
    const qint64 begin = pdf.indexOf("obj", found->second);
    const qint64 end = pdf.indexOf("endobj", begin);
    if (begin < 0 || end < 0)
        return {};
    return QString::fromLatin1(pdf.mid(begin + 3, end - begin - 3)).trimmed();
}

// The object number a dictionary's key refers to, or -1.
int reference(const QString& dictionary, const QString& key)
{
    // Matches, for example, "/Pages 3 0 R" and gives 3; only generation 0 references match.
    const QRegularExpression pattern(QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(key));
    const auto match = pattern.match(dictionary);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QList<int> references(const QString& text)
{
    // Every indirect reference in order; used on /Kids for page order and on an /Annots array to
    // keep its entries.
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s+0\\s+R"));
    QList<int> numbers;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        numbers << it.next().captured(1).toInt();
    return numbers;
}

// A text string as PDF keeps any text: UTF-16BE with its byte order mark.
QByteArray pdfText(const QString& text)
{
    // Each UTF-16 code unit becomes four uppercase hex digits, so "Aè" gives <FEFF004100E8> and
    // characters outside the BMP come out as their surrogate pair.
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

QByteArray number(double value)
{
    // Fixed two decimals: 72 becomes 72.00.
    return QByteArray::number(value, 'f', 2);
}

QByteArray ref(int object)
{
    return QByteArray::number(object) + " 0 R";
}

} // namespace

bool addOutline(QByteArray& pdf, const std::vector<PdfBookmark>& bookmarks, const std::vector<PdfLink>& links)
{
    // Every false return below comes before pdf is assigned, so it leaves pdf as it came.
    const auto structure = readStructure(pdf);
    if (!structure)
        return false;
    const Structure& s = *structure;
    static const QRegularExpression sizeKey(QStringLiteral("/Size\\s+(\\d+)"));
    const auto sizeMatch = sizeKey.match(s.trailer);
    const int root = reference(s.trailer, QStringLiteral("Root"));
    const int info = reference(s.trailer, QStringLiteral("Info"));
    const QString catalog = objectText(pdf, s, root);
    if (!sizeMatch.hasMatch() || !catalog.startsWith(QLatin1String("<<")) || !catalog.endsWith(QLatin1String(">>")))
        return false;
    const QString pageTree = objectText(pdf, s, reference(catalog, QStringLiteral("Pages")));
    const qsizetype kids = pageTree.indexOf(QLatin1String("/Kids"));
    if (kids < 0)
        return false;
    // Page indices follow /Kids in order: "/Kids [4 0 R 9 0 R]" makes page 1 object 9; the tree is
    // read as one flat level.
    const QList<int> pages = references(pageTree.mid(kids, pageTree.indexOf(QLatin1Char(']'), kids) - kids));
    // All indices are checked here because pages[] is indexed without further checks below.
    for (const PdfBookmark& mark : bookmarks)
        if (mark.place.page < 0 || mark.place.page >= pages.size())
            return false;
    for (const PdfLink& link : links)
        if (link.page < 0 || link.page >= pages.size() || link.target.page < 0 || link.target.page >= pages.size())
            return false;

    // /Size is one past the highest object number: with /Size 20 and two bookmarks, the outline
    // root is 20, the bookmarks 21 and 22, and links begin at 23.
    int next = sizeMatch.captured(1).toInt();
    std::map<int, QByteArray> objects;
    const auto destination = [&](const PdfPlace& place) {
        // /XYZ with null left and zoom keeps the viewer's horizontal position and zoom, scrolling
        // only to the height.
        return "[" + ref(pages[place.page]) + " /XYZ null " + number(place.top) + " null]";
    };

    // The outline: chapters at the top level, closed, each with its sections.
    const int outlineRoot = next++;
    struct Item {
        int object;
        int parent;
        std::vector<size_t> children;
    };
    std::vector<Item> items(bookmarks.size());
    std::vector<size_t> top;
    for (size_t i = 0; i < bookmarks.size(); ++i) {
        items[i].object = next++;
        // A level above 1 hangs under the latest top-level entry, and deeper levels are treated
        // the same way; one before any top-level entry goes to the top level itself.
        if (bookmarks[i].level > 1 && !top.empty()) {
            items[i].parent = items[top.back()].object;
            items[top.back()].children.push_back(i);
        } else {
            items[i].parent = outlineRoot;
            top.push_back(i);
        }
    }
    // Chains one row of siblings by /Prev and /Next; an entry with children gets /First, /Last and
    // a negative /Count, which PDF reads as closed over that many children.
    const auto writeLevel = [&](const std::vector<size_t>& level) {
        for (size_t k = 0; k < level.size(); ++k) {
            const size_t i = level[k];
            QByteArray body = "<<\n/Title " + pdfText(bookmarks[i].title) + "\n/Parent " + ref(items[i].parent)
                + "\n/Dest " + destination(bookmarks[i].place);
            if (k > 0)
                body += "\n/Prev " + ref(items[level[k - 1]].object);
            if (k + 1 < level.size())
                body += "\n/Next " + ref(items[level[k + 1]].object);
            if (!items[i].children.empty())
                body += "\n/First " + ref(items[items[i].children.front()].object) + "\n/Last "
                    + ref(items[items[i].children.back()].object) + "\n/Count -"
                    + QByteArray::number(static_cast<int>(items[i].children.size()));
            objects[items[i].object] = body + "\n>>";
        }
    };
    // Every item sits in top or in one top item's children, so these calls write each bookmark
    // once.
    writeLevel(top);
    for (size_t i : top)
        writeLevel(items[i].children);
    QByteArray outline = "<<\n/Type /Outlines";
    if (!top.empty())
        outline += "\n/First " + ref(items[top.front()].object) + "\n/Last " + ref(items[top.back()].object);
    // The root counts only top-level entries, the ones visible while all are closed; with no
    // bookmarks it has /Count 0 and no /First or /Last.
    objects[outlineRoot] = outline + "\n/Count " + QByteArray::number(static_cast<int>(top.size())) + "\n>>";

    // Links go into the annotation array each page refers to, rewritten.
    std::map<int, QList<int>> pageLinks;
    for (const PdfLink& link : links) {
        const int object = next++;
        pageLinks[link.page] << object;
        objects[object] = "<<\n/Type /Annot\n/Subtype /Link\n/Rect [" + number(link.area.left()) + ' ' + number(link.area.top())
            + ' ' + number(link.area.right()) + ' ' + number(link.area.bottom()) + "]\n/Border [0 0 0]\n/Dest "
            + destination(link.target) + "\n>>";
    }
    for (const auto& [page, added] : pageLinks) {
        // Only an indirect /Annots reference matches, so a page with an inline array or no /Annots
        // makes the whole call fail.
        const int annots = reference(objectText(pdf, s, pages[page]), QStringLiteral("Annots"));
        const QString existing = objectText(pdf, s, annots);
        if (annots < 0 || !existing.startsWith(QLatin1Char('[')))
            return false;
        QByteArray array = "[";
        // Old entries first, then this page's new links; the array keeps its object number.
        for (int object : references(existing) + added)
            array += ' ' + ref(object);
        objects[annots] = array + " ]";
    }

    // Drops the closing >> and any earlier /Outlines or /PageMode entry so the appended keys are
    // not duplicated.
    QString body = catalog.left(catalog.size() - 2).trimmed();
    static const QRegularExpression oldEntries(QStringLiteral("/(Outlines\\s+\\d+\\s+0\\s+R|PageMode\\s*/\\w+)"));
    body.remove(oldEntries);
    objects[root] = body.toLatin1() + "\n/Outlines " + ref(outlineRoot) + "\n/PageMode /UseOutlines\n>>";

    QByteArray update = pdf;
    if (!update.endsWith('\n'))
        update += '\n';
    std::map<int, qint64> offsets;
    // std::map yields ascending object numbers, which the subsection grouping below relies on.
    for (const auto& [object, text] : objects) {
        offsets[object] = update.size();
        update += QByteArray::number(object) + " 0 obj\n" + text + "\nendobj\n";
    }
    const qint64 xref = update.size();
    update += "xref\n";
    // Consecutive numbers share a subsection: objects 3, 20, 21 and 22 give "3 1" then "20 3".
    for (auto it = offsets.begin(); it != offsets.end();) {
        auto run = it;
        int count = 0;
        while (run != offsets.end() && run->first == it->first + count) {
            ++run;
            ++count;
        }
        update += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
        for (; it != run; ++it)
            update += QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n \n";
    }
    update += "trailer\n<<\n/Size " + QByteArray::number(next) + "\n/Root " + ref(root);
    if (info >= 0)
        update += "\n/Info " + ref(info);
    static const QRegularExpression idKey(QStringLiteral("/ID\\s*\\[[^\\]]*\\]"));
    if (const auto id = idKey.match(s.trailer); id.hasMatch())
        update += '\n' + id.captured(0).toLatin1();
    // /Prev points at the old section, so objects not rewritten here are still found there.
    update += "\n/Prev " + QByteArray::number(s.xref) + "\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    pdf = update;
    return true;
}

} // namespace quadrilo::doc
