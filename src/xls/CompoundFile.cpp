// libgsf first: glib uses the word "signals", which Qt defines as a macro.
#include <gsf/gsf.h>

#include "xls/CompoundFile.h"

#include "xls/ByteWriter.h"

#include <QFile>

#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

namespace quadrilo::xls {
namespace {

// Sets libgsf up once per process even when several threads open files at the same time. It also
// discards warning, critical and message logs from both domains, since damaged files are reported
// through Error instead.
void ensureGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // Damaged files make libgsf log warnings; we report those files ourselves.
        for (const char* domain : {"libgsf:msole", "libgsf"})
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE),
                              [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

// Owns one GObject reference and drops it on leaving scope; p stays null when creation failed.
template <typename T>
struct GObjectRef {
    T* p = nullptr;
    ~GObjectRef()
    {
        if (p)
            g_object_unref(p);
    }
};

// Owns the GError a libgsf call filled in; message() gives "unknown" when none was set.
struct GErrorRef {
    GError* e = nullptr;
    ~GErrorRef()
    {
        if (e)
            g_error_free(e);
    }
    std::string message() const { return e && e->message ? e->message : "unknown"; }
};

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix)
{
    if (bytes.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool nameEquals(const char* name, const char* wanted) { return name && g_ascii_strcasecmp(name, wanted) == 0; }

// A directory entry of a Workbook or Book stream where compound files keep
// them (128-byte entries in sectors after the header): the bytes are an .xls
// whose container is damaged, not some other file.
bool hasWorkbookDirectoryEntry(std::span<const std::uint8_t> bytes)
{
    static constexpr std::size_t kEntrySize = 128;
    // Runs only when the signature did not match, so it ignores the header. Entries are scanned in
    // 128-byte steps from the first sector after the 512-byte header.
    for (std::size_t at = 512; at + kEntrySize <= bytes.size(); at += kEntrySize) {
        const std::uint8_t* entry = bytes.data() + at;
        const std::size_t nameBytes = entry[64] | (entry[65] << 8);
        // Offset 64 holds the name length in bytes including its NUL, and offset 66 the entry
        // type, where 2 marks a stream.
        if (entry[66] != 2 || nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0)
            continue;   // not a stream, or no name
        std::string name;
        // Stops before the trailing NUL, and turns any non-ASCII UTF-16 unit into '?'. Example:
        // "Book" has nameBytes 10, so i takes the values 0, 2, 4 and 6.
        for (std::size_t i = 0; i + 2 < nameBytes; i += 2)
            name += entry[i + 1] == 0 && entry[i] < 0x80 ? static_cast<char>(entry[i]) : '?';
        if (nameEquals(name.c_str(), "Workbook") || nameEquals(name.c_str(), "Book"))
            return true;
    }
    return false;
}

} // namespace

// Reads in a loop because QFile::read may return fewer bytes than asked for. A read of 0 or less
// before size bytes have arrived counts as an Io failure.
Result<std::vector<std::uint8_t>> readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::make(ErrorCode::Io, "cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
    const qint64 size = file.size();
    // kMaxFileBytes >> 20 turns the limit into 128 for the message.
    if (size > kMaxFileBytes)
        return Error::make(ErrorCode::TooLarge, "file larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(reinterpret_cast<char*>(bytes.data()) + done, size - done);
        if (n <= 0)
            return Error::make(ErrorCode::Io, "cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        done += n;
    }
    return bytes;
}

namespace {

// Compound file version 3: 512-byte sectors, the header in front of sector 0.
constexpr std::size_t kSector = 512;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderDifat = 109;     // FAT sector locations in the header
constexpr std::size_t kPerFatSector = kSector / 4;

// Opens the Workbook (or Book) stream of a compound file and hands it with its
// size to `take`, which reads it.
using StreamTaker = std::function<Status(GsfInput* stream, std::size_t size, ContainerContent& content)>;

Result<ContainerContent> openWorkbookStream(std::span<const std::uint8_t> fileBytes, const StreamTaker& take)
{
    static constexpr std::uint8_t kOleSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Without the signature the checks run in this order: zip, then a bare BIFF stream, then a
    // stray Workbook directory entry (Corrupt); anything else is NotCompoundFile.
    if (fileBytes.size() < sizeof kOleSignature || std::memcmp(fileBytes.data(), kOleSignature, sizeof kOleSignature) != 0) {
        if (startsWith(fileBytes, {'P', 'K', 0x03, 0x04}))
            return Error::make(ErrorCode::OfficeOpenXml, "zip container (Office Open XML)");
        // Excel 2-4 wrote the BIFF stream as the whole file, starting with a BOF.
        if (fileBytes.size() >= 4 && fileBytes[0] == 0x09 && (fileBytes[1] == 0x00 || fileBytes[1] == 0x02 || fileBytes[1] == 0x04 || fileBytes[1] == 0x08))
            return Error::make(ErrorCode::UnsupportedVersion, "BIFF stream without compound file (Excel 4 or older)");
        if (hasWorkbookDirectoryEntry(fileBytes))
            return Error::make(ErrorCode::Corrupt, "compound file signature damaged");
        return Error::make(ErrorCode::NotCompoundFile, "no compound file signature");
    }

    ensureGsf();
    // fileBytes stays owned by the caller and must outlive input and every stream opened from it,
    // including the call to take.
    GObjectRef<GsfInput> input{gsf_input_memory_new(fileBytes.data(), static_cast<gsf_off_t>(fileBytes.size()), FALSE)};
    if (!input.p)
        return Error::make(ErrorCode::Io, "cannot wrap file in memory");
    GErrorRef err;
    GObjectRef<GsfInfile> ole{gsf_infile_msole_new(input.p, &err.e)};
    if (!ole.p)
        return Error::make(ErrorCode::Corrupt, "damaged compound file: " + err.message());

    ContainerContent content;
    int workbookIndex = -1;
    int bookIndex = -1;
    const int children = gsf_infile_num_children(ole.p);
    // A single pass over the top-level entries notes the Workbook and Book streams, and sets the
    // macro and embedded-object flags from the names of the others.
    for (int i = 0; i < children; ++i) {
        const char* name = gsf_infile_name_by_index(ole.p, i);
        if (nameEquals(name, "Workbook"))
            workbookIndex = i;
        else if (nameEquals(name, "Book"))
            bookIndex = i;
        else if (nameEquals(name, "_VBA_PROJECT_CUR") || nameEquals(name, "_VBA_PROJECT") || nameEquals(name, "Macros"))
            content.hasMacros = true;
        else if (nameEquals(name, "ObjectPool") || nameEquals(name, "MBD"))
            content.hasEmbeddedObjects = true;
    }
    // Workbook wins when both streams exist.
    const int streamIndex = workbookIndex >= 0 ? workbookIndex : bookIndex;
    if (streamIndex < 0)
        return Error::make(ErrorCode::MissingWorkbookStream, "compound file without a Workbook stream");

    GObjectRef<GsfInput> stream{gsf_infile_child_by_index(ole.p, streamIndex)};
    if (!stream.p)
        return Error::make(ErrorCode::Corrupt, "Workbook stream cannot be opened");
    const gsf_off_t size = gsf_input_size(stream.p);
    // A stream cannot be longer than the file holding it. A larger size means a broken directory
    // and is refused before take allocates that much.
    if (size < 0 || static_cast<std::uint64_t>(size) > fileBytes.size())
        return Error::make(ErrorCode::Corrupt, "Workbook stream larger than the file");
    // take fills content; its error is passed on as is, and the flags gathered so far are dropped.
    if (auto taken = take(stream.p, static_cast<std::size_t>(size), content); !taken)
        return taken.error();
    return content;
}

} // namespace

Result<ContainerContent> readCompoundFile(std::span<const std::uint8_t> fileBytes)
{
    // Copies the stream in 1 MiB chunks; a short read reports how many bytes were reached as the
    // error offset.
    return openWorkbookStream(fileBytes, [](GsfInput* stream, std::size_t size, ContainerContent& content) -> Status {
        content.workbookStream.resize(size);
        std::size_t done = 0;
        while (done < size) {
            const std::size_t chunk = std::min<std::size_t>(size - done, 1 << 20);
            if (!gsf_input_read(stream, chunk, content.workbookStream.data() + done))
                return Error::make(ErrorCode::Corrupt, "Workbook stream truncated", 0, done);
            done += chunk;
        }
        return success();
    });
}

namespace {

void putU16(std::uint8_t* at, std::uint16_t v) { storeLittleEndian(at, v, 2); }
void putU32(std::uint8_t* at, std::uint32_t v) { storeLittleEndian(at, v, 4); }

// Writes one 128-byte directory entry: UTF-16 name, name length in bytes with the NUL (0 for an
// empty name), type, colour, no left or right sibling, the given child, first sector and size.
// Example: "Workbook" is 8 units, so its length field is 18.
void putDirectoryEntry(std::uint8_t* entry, const char16_t* name, std::uint8_t type, std::uint32_t child,
                       std::uint32_t start, std::uint32_t size)
{
    std::size_t length = 0;
    for (; name[length]; ++length)
        putU16(entry + 2 * length, static_cast<std::uint16_t>(name[length]));
    putU16(entry + 64, static_cast<std::uint16_t>(length ? (length + 1) * 2 : 0));
    entry[66] = type;
    entry[67] = 1;   // black
    putU32(entry + 68, kNoStream);
    putU32(entry + 72, kNoStream);
    putU32(entry + 76, child);
    putU32(entry + 116, start);
    putU32(entry + 120, size);
}

} // namespace

// Sectors in file order: the stream, one directory sector, the FAT, then the
// DIFAT sectors when the header's 109 FAT locations do not suffice.
Result<CompoundFrame> compoundFileFrame(std::size_t streamSize)
{
    // Below 4096 bytes the stream would belong in the mini stream, which this frame does not
    // build. The upper limit keeps the size within the 32-bit directory field.
    if (streamSize < 4096 || streamSize > 0x7FFFFFFF)
        return Error::make(ErrorCode::InvalidContent, "Workbook stream of unsupported size");
    const std::size_t streamSectors = (streamSize + kSector - 1) / kSector;
    std::size_t fatSectors = 1;
    std::size_t difatSectors = 0;
    // The FAT must also describe its own sectors and the DIFAT's, so the counts are recomputed
    // until they stop changing. Example: 100000 bytes give 196 stream sectors. 198 sectors need 2
    // FAT sectors, and 199 still need 2, so fatSectors ends at 2 with no DIFAT.
    for (;;) {
        const std::size_t total = streamSectors + 1 + fatSectors + difatSectors;
        const std::size_t neededFat = (total + kPerFatSector - 1) / kPerFatSector;
        // Each DIFAT sector lists 127 FAT sectors, because its last slot links to the next one;
        // this is the ceiling of (neededFat − 109) / 127.
        const std::size_t neededDifat = neededFat > kHeaderDifat ? (neededFat - kHeaderDifat + kPerFatSector - 2) / (kPerFatSector - 1) : 0;
        if (neededFat == fatSectors && neededDifat == difatSectors)
            break;
        fatSectors = neededFat;
        difatSectors = neededDifat;
    }
    const std::size_t directory = streamSectors;
    const std::size_t firstFat = directory + 1;
    const std::size_t firstDifat = firstFat + fatSectors;
    const std::size_t total = firstDifat + difatSectors;

    CompoundFrame frame;
    frame.header.assign(kSector, 0);
    // Continuing the example: 196 × 512 − 100000 leaves 352 zero bytes of padding. Then come 3
    // sectors (the directory and two FAT sectors) filled with 0xFF, so every FAT slot not set
    // below reads as free.
    const std::size_t padding = streamSectors * kSector - streamSize;
    frame.trailer.assign(padding, 0);
    frame.trailer.resize(padding + kSector * (total - streamSectors), 0xFF);
    // Sectors after the stream's lie in the trailer.
    const auto sector = [&](std::size_t index) { return frame.trailer.data() + padding + kSector * (index - streamSectors); };

    std::uint8_t* header = frame.header.data();
    static constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header, kSignature, sizeof kSignature);
    // Fixed header fields; soleWorkbookStreamInPlace checks the ones at offsets 30 and 56 when it
    // reads such a file back.
    putU16(header + 24, 0x003E);
    putU16(header + 26, 0x0003);
    putU16(header + 28, 0xFFFE);
    putU16(header + 30, 9);
    putU16(header + 32, 6);
    putU32(header + 44, static_cast<std::uint32_t>(fatSectors));
    putU32(header + 48, static_cast<std::uint32_t>(directory));
    putU32(header + 56, 4096);
    putU32(header + 60, kEndOfChain);
    putU32(header + 68, difatSectors ? static_cast<std::uint32_t>(firstDifat) : kEndOfChain);
    putU32(header + 72, static_cast<std::uint32_t>(difatSectors));
    // The header lists the first 109 FAT sectors; its unused slots are marked free.
    for (std::size_t i = 0; i < kHeaderDifat; ++i)
        putU32(header + 76 + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(firstFat + i) : kFreeSector);

    std::uint8_t* dir = sector(directory);
    std::memset(dir, 0, kSector);
    // Entry 0 is the root, with child 1 and no mini stream. Entry 1 is the Workbook stream,
    // starting at sector 0. Entries 2 and 3 stay empty, and their colour byte, set by
    // putDirectoryEntry, is reset to 0.
    putDirectoryEntry(dir, u"Root Entry", 5, 1, kEndOfChain, 0);
    putDirectoryEntry(dir + 128, u"Workbook", 2, kNoStream, 0, static_cast<std::uint32_t>(streamSize));
    putDirectoryEntry(dir + 256, u"", 0, kNoStream, 0, 0);
    putDirectoryEntry(dir + 384, u"", 0, kNoStream, 0, 0);
    dir[256 + 67] = 0;
    dir[384 + 67] = 0;

    // The FAT slot of sector index lies in FAT sector index / 128, at byte 4 × (index % 128).
    const auto setFat = [&](std::size_t index, std::uint32_t value) {
        putU32(sector(firstFat + index / kPerFatSector) + 4 * (index % kPerFatSector), value);
    };
    // The stream's sectors chain one to the next, the last ending the chain; the directory is a
    // chain of one sector.
    for (std::size_t i = 0; i < streamSectors; ++i)
        setFat(i, i + 1 < streamSectors ? static_cast<std::uint32_t>(i + 1) : kEndOfChain);
    setFat(directory, kEndOfChain);
    for (std::size_t i = 0; i < fatSectors; ++i)
        setFat(firstFat + i, kFatSector);
    for (std::size_t i = 0; i < difatSectors; ++i) {
        setFat(firstDifat + i, kDifatSector);
        std::uint8_t* difat = sector(firstDifat + i);
        // DIFAT sector i holds FAT sectors 109 + 127i onwards; its last slot links to the next
        // DIFAT sector or ends the chain.
        for (std::size_t k = 0; k + 1 < kPerFatSector; ++k) {
            const std::size_t fat = kHeaderDifat + i * (kPerFatSector - 1) + k;
            putU32(difat + 4 * k, fat < fatSectors ? static_cast<std::uint32_t>(firstFat + fat) : kFreeSector);
        }
        putU32(difat + 4 * (kPerFatSector - 1), i + 1 < difatSectors ? static_cast<std::uint32_t>(firstDifat + i + 1) : kEndOfChain);
    }
    return frame;
}

// Reads back the layout compoundFileFrame writes, without libgsf. Every failed check returns
// nullopt, so only a file of whole sectors with exactly this shape is served in place.
std::optional<std::span<std::uint8_t>> soleWorkbookStreamInPlace(std::span<std::uint8_t> fileBytes)
{
    static constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Reads a little-endian u32 only when all four bytes lie inside the file.
    const auto u32At = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (at > fileBytes.size() || fileBytes.size() - at < 4)
            return std::nullopt;
        return static_cast<std::uint32_t>(fileBytes[at] | fileBytes[at + 1] << 8 | fileBytes[at + 2] << 16)
            | static_cast<std::uint32_t>(fileBytes[at + 3]) << 24;
    };
    const auto sectorAt = [](std::uint32_t sector) { return kSector * (std::size_t(sector) + 1); };
    // With at least two sectors in the file, the header fields and all 109 header DIFAT slots lie
    // inside it, so those results are dereferenced directly.
    if (fileBytes.size() < 2 * kSector || fileBytes.size() % kSector != 0
        || std::memcmp(fileBytes.data(), kSignature, sizeof kSignature) != 0
        || (fileBytes[30] | fileBytes[31] << 8) != 9 || *u32At(56) != 4096)
        return std::nullopt;

    // The allocation table's sectors: the header's, then the DIFAT chain's.
    const std::size_t sectors = fileBytes.size() / kSector;
    const std::uint32_t fatCount = *u32At(44);
    // A fatCount of 0, or one larger than the file's sector count, cannot describe this file.
    if (fatCount == 0 || fatCount > sectors)
        return std::nullopt;
    std::vector<std::uint32_t> fat;
    fat.reserve(fatCount);
    for (std::size_t i = 0; i < kHeaderDifat && fat.size() < fatCount; ++i)
        fat.push_back(*u32At(76 + 4 * i));
    std::uint32_t difat = *u32At(68);
    // Follows the DIFAT chain until fatCount locations are known; the hops > sectors test ends a
    // chain that loops.
    for (std::size_t hops = 0; fat.size() < fatCount; ++hops) {
        if (difat == kEndOfChain || hops > sectors)
            return std::nullopt;
        for (std::size_t k = 0; k + 1 < kPerFatSector && fat.size() < fatCount; ++k) {
            const auto entry = u32At(sectorAt(difat) + 4 * k);
            if (!entry)
                return std::nullopt;
            fat.push_back(*entry);
        }
        const auto next = u32At(sectorAt(difat) + 4 * (kPerFatSector - 1));
        if (!next)
            return std::nullopt;
        difat = *next;
    }
    // The FAT entry of a sector, read through the FAT sector that holds it. nullopt when the
    // sector lies beyond the FAT or the entry lies beyond the file.
    const auto next = [&](std::uint32_t sector) -> std::optional<std::uint32_t> {
        if (sector / kPerFatSector >= fat.size())
            return std::nullopt;
        return u32At(sectorAt(fat[sector / kPerFatSector]) + 4 * (sector % kPerFatSector));
    };

    // One directory sector: the root without a mini stream, the Workbook, nothing else.
    const std::uint32_t directory = *u32At(48);
    const auto directoryEnd = next(directory);
    // The directory must be a single sector that ends its chain and lies wholly inside the file.
    if (!directoryEnd || *directoryEnd != kEndOfChain || sectorAt(directory) + kSector > fileBytes.size())
        return std::nullopt;
    const std::uint8_t* entries = fileBytes.data() + sectorAt(directory);
    static constexpr char16_t kWorkbook[] = u"Workbook";
    const auto isWorkbook = [&](const std::uint8_t* entry) {
        // The length field must be 18, the bytes of u"Workbook" with its NUL, and all eight units
        // must match.
        if ((entry[64] | entry[65] << 8) != sizeof kWorkbook)
            return false;
        for (std::size_t i = 0; i < 8; ++i)
            if ((entry[2 * i] | entry[2 * i + 1] << 8) != kWorkbook[i])
                return false;
        return true;
    };
    // Requires a root of type 5 with size 0 (no mini stream), entry 1 a stream named Workbook, and
    // entries 2 and 3 unused.
    if (entries[66] != 5 || *u32At(sectorAt(directory) + 120) != 0 || entries[128 + 66] != 2 || !isWorkbook(entries + 128)
        || entries[256 + 66] != 0 || entries[384 + 66] != 0)
        return std::nullopt;
    const std::uint32_t start = *u32At(sectorAt(directory) + 128 + 116);
    const std::size_t size = *u32At(sectorAt(directory) + 128 + 120);
    // The same 4096-byte floor as compoundFileFrame; the stream must fit in the file from its
    // first sector on.
    if (size < 4096 || start >= sectors || sectorAt(start) + size > fileBytes.size())
        return std::nullopt;

    // Its sectors one after another.
    const std::size_t count = (size + kSector - 1) / kSector;
    // Each sector of the stream must link to the next one in the file, and the last to end of
    // chain. Any other link means a scattered stream, which is left to readCompoundFile.
    for (std::size_t k = 0; k < count; ++k) {
        const auto link = next(static_cast<std::uint32_t>(start + k));
        if (!link || *link != (k + 1 < count ? static_cast<std::uint32_t>(start + k + 1) : kEndOfChain))
            return std::nullopt;
    }
    // The span points into fileBytes, so writing through it changes the file's bytes.
    return fileBytes.subspan(sectorAt(start), size);
}

Result<std::vector<std::uint8_t>> writeCompoundFile(std::span<const std::uint8_t> workbookStream)
{
    ensureGsf();
    GObjectRef<GsfOutput> sink{gsf_output_memory_new()};
    if (!sink.p)
        return Error::make(ErrorCode::Io, "cannot create memory output");
    GObjectRef<GsfOutfile> ole{gsf_outfile_msole_new(sink.p)};
    if (!ole.p)
        return Error::make(ErrorCode::Io, "cannot create compound file");
    GObjectRef<GsfOutput> child{gsf_outfile_new_child(ole.p, "Workbook", FALSE)};
    if (!child.p)
        return Error::make(ErrorCode::Io, "cannot create Workbook stream");
    // libgsf lays out the container in a memory output; the stream goes in 1 MiB chunks.
    std::size_t done = 0;
    while (done < workbookStream.size()) {
        const std::size_t chunk = std::min<std::size_t>(workbookStream.size() - done, 1 << 20);
        if (!gsf_output_write(child.p, chunk, workbookStream.data() + done))
            return Error::make(ErrorCode::Io, "cannot write Workbook stream");
        done += chunk;
    }
    // The Workbook child is closed before the compound file itself, and only after both are the
    // sink's bytes read.
    if (!gsf_output_close(child.p) || !gsf_output_close(GSF_OUTPUT(ole.p)))
        return Error::make(ErrorCode::Io, "cannot finish compound file");
    GsfOutputMemory* memory = GSF_OUTPUT_MEMORY(sink.p);
    const guint8* bytes = gsf_output_memory_get_bytes(memory);
    const gsf_off_t size = gsf_output_size(sink.p);
    if (!bytes || size <= 0)
        return Error::make(ErrorCode::Io, "empty compound file");
    // The bytes belong to sink, so they are copied out before sink's reference is dropped on
    // return.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

} // namespace quadrilo::xls
