/*
 * Decrypts and encrypts, in place, the records of a BIFF Workbook stream according to its FILEPASS
 * record. For reading, decryptWorkbookStream parses the FILEPASS and tries each password until one
 * matches its verifier. It then runs the matching XOR or RC4 cipher over every record after the
 * FILEPASS except the skipped ranges. For writing, StreamEncryptor builds a CryptoAPI RC4 FILEPASS
 * from a random salt and verifier, then encrypts the stream piece by piece at given stream
 * offsets. Both paths go through transformRanges, which leaves record headers and the plain
 * prefixes named by plainPrefix unencrypted, and may split large RC4 work over up to four threads.
 */
#include "xls/Encryption.h"

#include "xls/ByteReader.h"
#include "xls/ByteWriter.h"
#include "xls/Crypto.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace quadrilo::xls {

namespace {

constexpr std::uint16_t kRecordBof = 0x0809;
constexpr std::uint16_t kRecordFilePass = 0x002F;
constexpr std::uint16_t kRecordUsrExcl = 0x0194;
constexpr std::uint16_t kRecordFileLock = 0x0195;
constexpr std::uint16_t kRecordInterfaceHdr = 0x00E1;
constexpr std::uint16_t kRecordRrdInfo = 0x0196;
constexpr std::uint16_t kRecordRrdHead = 0x0138;
constexpr std::uint16_t kRecordBoundSheet = 0x0085;

constexpr std::uint16_t kBofGlobals = 0x0005;

constexpr std::uint16_t kTypeXor = 0;
constexpr std::uint16_t kTypeRc4 = 1;

constexpr std::uint32_t kAlgRc4 = 0x6801;
constexpr std::uint32_t kAlgSha1 = 0x8004;
constexpr std::uint32_t kHeaderFlagsAes = 0x20;
constexpr std::uint32_t kHeaderFlagsExternal = 0x10;

// fCryptoAPI | fDocProps: document properties are left unencrypted.
constexpr std::uint32_t kWriteFlags = 0x0C;
constexpr unsigned kWriteKeyBits = 128;
const char16_t kWriteProvider[] = u"Microsoft Enhanced Cryptographic Provider v1.0";

// Leading data bytes of a record that stay plain; the rest is encrypted.
std::size_t plainPrefix(std::uint16_t type, std::size_t size)
{
    switch (type) {
    case kRecordBof:
    case kRecordFilePass:
    case kRecordUsrExcl:
    case kRecordFileLock:
    case kRecordInterfaceHdr:
    case kRecordRrdInfo:
    case kRecordRrdHead:
        return size;
    case kRecordBoundSheet:
        return 4;   // lbPlyPos
    default:
        return 0;
    }
}

using StreamCipher = std::variant<crypto::XorArray, crypto::Rc4BlockCipher>;

// Encrypts or decrypts in place the records from `start` up to `end` (a
// record boundary or the end of the stream) of a piece of the stream that
// begins at stream offset `base`. A record cut short by the end of the piece
// is handled as far as it goes.
void transformRange(std::span<std::uint8_t> all, std::size_t start, std::size_t end, StreamCipher& cipher, bool encrypt,
                    std::size_t base)
{
    // XOR works record by record. Each record's data goes in with its stream offset base +
    // dataOffset and its full size, so the key position is the same whether or not the piece holds
    // the whole record.
    auto* rc4 = std::get_if<crypto::Rc4BlockCipher>(&cipher);
    if (!rc4) {
        auto& xorArray = std::get<crypto::XorArray>(cipher);
        // Headers are read as they are, since only record data is transformed; a header cut by the
        // end of the piece stops the loop.
        for (std::size_t pos = start; pos < end && all.size() - pos >= 4;) {
            ByteReader header(all.subspan(pos, 4));
            const std::uint16_t type = header.u16();
            const std::size_t size = header.u16();
            const std::size_t dataOffset = pos + 4;
            const std::size_t available = std::min(size, all.size() - dataOffset);
            const std::span<std::uint8_t> data = all.subspan(dataOffset, available);
            if (encrypt)
                crypto::xorEncodeRecord(data, base + dataOffset, size, plainPrefix(type, size), xorArray);
            else
                crypto::xorDecodeRecord(data, base + dataOffset, size, plainPrefix(type, size), xorArray);
            // A record cut by the end of the piece is handled as far as it goes and ends the
            // range.
            if (available < size)
                break;
            pos = dataOffset + size;
        }
        return;
    }
    // RC4's key stream runs over the headers too: a run of records goes
    // through the cipher at once, and their headers and plain prefixes,
    // kept aside, are put back. Records are mostly a few bytes long.
    constexpr std::size_t kRun = 64 * 1024;
    struct Header {
        std::size_t at;
        std::uint32_t bytes;
    };
    struct Prefix {
        std::size_t at;
        std::size_t size;
    };
    // Reused for every run to spare allocations, and cleared at the start of each one.
    std::vector<Header> headers;
    std::vector<Prefix> prefixes;   // few: the globals' plain records
    std::vector<std::uint8_t> prefixBytes;
    std::size_t pos = start;
    bool cut = false;
    while (!cut && pos < end && all.size() - pos >= 4) {
        const std::size_t runStart = pos;
        std::size_t runEnd = pos;
        headers.clear();
        prefixes.clear();
        prefixBytes.clear();
        // A run grows until 64 KiB lie between its start and pos; the last record added may carry
        // it past that.
        while (pos < end && all.size() - pos >= 4 && pos - runStart < kRun) {
            std::uint32_t header;
            // The header's four bytes are saved raw and copied back unchanged, so byte order does
            // not matter here.
            std::memcpy(&header, all.data() + pos, 4);
            headers.push_back({pos, header});
            const std::uint16_t type = static_cast<std::uint16_t>(all[pos] | (all[pos + 1] << 8));
            const std::size_t size = all[pos + 2] | (all[pos + 3] << 8);
            const std::size_t dataOffset = pos + 4;
            const std::size_t available = std::min(size, all.size() - dataOffset);
            // The prefix is clipped to the bytes present; records without one add nothing.
            if (const std::size_t prefix = std::min(plainPrefix(type, size), available)) {
                prefixes.push_back({dataOffset, prefix});
                prefixBytes.insert(prefixBytes.end(), all.begin() + std::ptrdiff_t(dataOffset),
                                   all.begin() + std::ptrdiff_t(dataOffset + prefix));
            }
            runEnd = dataOffset + available;
            if (available < size) {
                cut = true;
                break;
            }
            pos = dataOffset + size;
        }
        // A single apply covers headers, prefixes and data alike, at the run's stream offset. The
        // saved headers and prefixes then overwrite what the cipher did to them, in the order they
        // were saved.
        rc4->apply(all.subspan(runStart, runEnd - runStart), base + runStart);
        for (const Header& h : headers)
            std::memcpy(all.data() + h.at, &h.bytes, 4);
        const std::uint8_t* from = prefixBytes.data();
        for (const Prefix& p : prefixes) {
            std::memcpy(all.data() + p.at, from, p.size);
            from += p.size;
        }
    }
}

// Streams smaller than this are not worth a thread.
constexpr std::size_t kParallelThreshold = 512 * 1024;

// Cuts the ranges (whole records) into `parts` runs of about equal length,
// at record boundaries.
std::vector<std::vector<StreamRange>> splitRanges(std::span<const std::uint8_t> all, std::span<const StreamRange> ranges,
                                                  std::size_t parts)
{
    // Targets are cumulative. With 3 MB of records and 3 parts, part 0 ends near 1 MB, part 1 near
    // 2 MB, and part 2 takes the rest.
    std::size_t total = 0;
    for (const StreamRange& range : ranges)
        total += range.end - range.begin;
    std::vector<std::vector<StreamRange>> runs(parts);
    std::size_t part = 0;
    std::size_t done = 0;
    for (const StreamRange& range : ranges) {
        std::size_t pos = range.begin;
        while (pos < range.end) {
            const std::size_t wanted = total / parts * (part + 1);
            std::size_t cut = range.end;
            // Only a range that would run past the current part's target is cut, and never for the
            // last part.
            if (part + 1 < parts && done + (range.end - pos) > wanted) {
                cut = pos;
                // Walks record headers from pos by their size fields until the target is reached,
                // so the cut falls on a record boundary. It may land up to one record past the
                // target, and is clipped to the range's end.
                while (cut < range.end && done + (cut - pos) < wanted && all.size() - cut >= 4)
                    cut += 4 + (std::size_t(all[cut + 2]) | std::size_t(all[cut + 3]) << 8);
                cut = std::min(cut, range.end);
            }
            if (cut > pos)
                runs[part].push_back({pos, cut});
            done += cut - pos;
            pos = cut;
            // Moves on to the next part when this one reached its target or the range had to be
            // cut; part never passes parts − 1.
            if (pos < range.end || done >= wanted)
                part = std::min(part + 1, parts - 1);
        }
    }
    return runs;
}

// Encrypts or decrypts in place the records of the ranges. RC4 is rekeyed
// at every 1 KiB block of the stream, so runs of records can be handled at
// once by ciphers of their own, one per core.
void transformRanges(std::span<std::uint8_t> stream, std::span<const StreamRange> ranges, StreamCipher& cipher, bool encrypt,
                     std::size_t base = 0)
{
    auto* rc4 = std::get_if<crypto::Rc4BlockCipher>(&cipher);
    // At most 4 threads, and at least 1 when hardware_concurrency() reports 0.
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::size_t total = 0;
    for (const StreamRange& range : ranges)
        total += range.end - range.begin;
    // XOR, a single core, or fewer than 512 KiB of records are handled in order on this thread.
    if (!rc4 || cores == 1 || total < kParallelThreshold) {
        for (const StreamRange& range : ranges)
            transformRange(stream, range.begin, range.end, cipher, encrypt, base);
        return;
    }
    const auto runs = splitRanges(stream, ranges, cores);
    // Part 0 uses the given cipher, and every other part gets its own from rc4->sibling(). Each
    // thread touches only its own cipher and its own runs, which are disjoint byte ranges.
    std::vector<StreamCipher> siblings;
    siblings.reserve(runs.size() - 1);
    for (std::size_t part = 1; part < runs.size(); ++part)
        siblings.emplace_back(rc4->sibling());
    const auto transformRun = [&](std::size_t part, StreamCipher& own) {
        for (const StreamRange& range : runs[part])
            transformRange(stream, range.begin, range.end, own, encrypt, base);
    };
    // Declared after siblings, so the jthreads are joined on return before the ciphers they use
    // are destroyed.
    std::vector<std::jthread> workers;
    for (std::size_t part = 1; part < runs.size(); ++part) {
        const auto run = [&, part] { transformRun(part, siblings[part - 1]); };
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            run();  // no thread to be had: this one does it
        }
    }
    transformRun(0, cipher);
}

// The records from `start` to the end of the stream but the skipped ones.
std::vector<StreamRange> rangesBetween(std::size_t start, std::size_t size, std::span<const StreamRange> skipped)
{
    // Expects skipped in order of begin. Example: start 100, size 1000 and skipped {200, 300} give
    // {100, 200} and {300, 1000}.
    std::vector<StreamRange> ranges;
    std::size_t from = start;
    for (const StreamRange& skip : skipped) {
        if (skip.begin > from)
            ranges.push_back({from, std::min(skip.begin, size)});
        from = std::max(from, skip.end);
    }
    if (from < size)
        ranges.push_back({from, size});
    return ranges;
}

// What cipherForPassword needs from a FILEPASS: the XOR key and verifier, or for RC4 the salt, the
// encrypted verifier and hash, and the key length.
struct FilePass {
    EncryptionScheme scheme = EncryptionScheme::None;
    std::uint16_t xorKey = 0;
    std::uint16_t xorVerifier = 0;
    crypto::Salt salt{};
    std::array<std::uint8_t, 16> encryptedVerifier{};
    std::array<std::uint8_t, 20> encryptedVerifierHash{};   // RC4 standard uses the first 16
    unsigned keyBits = 128;
};

// Every error names the FILEPASS record and its offset. Corrupt covers a record that is too short
// or has wrong sizes; UnsupportedEncryption covers a type, version, flag, cipher, hash or key size
// not handled here.
Result<FilePass> parseFilePass(std::span<const std::uint8_t> data, std::uint64_t offset)
{
    auto corrupt = [offset](std::string detail) {
        return Error::make(ErrorCode::Corrupt, std::move(detail), kRecordFilePass, offset);
    };
    auto unsupported = [offset](std::string detail) {
        return Error::make(ErrorCode::UnsupportedEncryption, std::move(detail), kRecordFilePass, offset);
    };

    ByteReader in(data);
    FilePass pass;
    const std::uint16_t type = in.u16();
    if (in.failed())
        return corrupt("FILEPASS without encryption type");

    // XOR: type, key and verifier, 6 bytes in all.
    if (type == kTypeXor) {
        pass.scheme = EncryptionScheme::Xor;
        pass.xorKey = in.u16();
        pass.xorVerifier = in.u16();
        if (in.failed())
            return corrupt("XOR FILEPASS shorter than 6 bytes");
        return pass;
    }
    if (type != kTypeRc4)
        return unsupported("unknown FILEPASS encryption type " + std::to_string(type));

    const std::uint16_t major = in.u16();
    const std::uint16_t minor = in.u16();
    if (in.failed())
        return corrupt("RC4 FILEPASS without version");

    // Version 1.1: 6 bytes of type and version, then three 16-byte blocks, 54 bytes at least.
    if (major == 1 && minor == 1) {
        pass.scheme = EncryptionScheme::Rc4;
        const auto salt = in.bytes(16);
        const auto verifier = in.bytes(16);
        const auto hash = in.bytes(16);
        if (in.failed())
            return corrupt("RC4 FILEPASS shorter than 54 bytes");
        std::copy(salt.begin(), salt.end(), pass.salt.begin());
        std::copy(verifier.begin(), verifier.end(), pass.encryptedVerifier.begin());
        std::copy(hash.begin(), hash.end(), pass.encryptedVerifierHash.begin());
        return pass;
    }
    if (!((major == 2 || major == 3 || major == 4) && minor == 2))
        return unsupported("RC4 FILEPASS version " + std::to_string(major) + "." + std::to_string(minor));

    pass.scheme = EncryptionScheme::Rc4CryptoApi;
    in.u32();   // flags, repeated in the header
    const std::uint32_t headerSize = in.u32();
    // The header's leading eight 32-bit fields need 32 bytes; the provider name after them is
    // skipped along with the rest of headerSize.
    if (in.failed() || headerSize < 32 || headerSize > in.remaining())
        return corrupt("CryptoAPI header size " + std::to_string(headerSize) + " does not fit the FILEPASS");

    ByteReader header(in.bytes(headerSize));
    const std::uint32_t flags = header.u32();
    header.u32();   // SizeExtra
    const std::uint32_t algId = header.u32();
    const std::uint32_t algIdHash = header.u32();
    std::uint32_t keyBits = header.u32();
    // ProviderType, reserved fields and the provider name are not needed.
    if ((flags & (kHeaderFlagsAes | kHeaderFlagsExternal)) != 0)
        return unsupported("CryptoAPI header flags " + std::to_string(flags));
    if (algId != kAlgRc4)
        return unsupported("CryptoAPI cipher " + std::to_string(algId));
    if (algIdHash != kAlgSha1 && algIdHash != 0)
        return unsupported("CryptoAPI hash " + std::to_string(algIdHash));
    // A key size of 0 is read as 40 bits; otherwise whole bytes from 40 to 128 bits are accepted.
    if (keyBits == 0)
        keyBits = 40;
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0)
        return unsupported("CryptoAPI key size " + std::to_string(keyBits));
    pass.keyBits = keyBits;

    // After the header come a 16-byte salt, a 16-byte verifier and a 20-byte verifier hash; any
    // other size is refused.
    const std::uint32_t saltSize = in.u32();
    if (in.failed() || saltSize != 16)
        return corrupt("CryptoAPI salt size " + std::to_string(saltSize));
    const auto salt = in.bytes(16);
    const auto verifier = in.bytes(16);
    const std::uint32_t hashSize = in.u32();
    if (in.failed() || hashSize != 20)
        return corrupt("CryptoAPI verifier hash size " + std::to_string(hashSize));
    const auto hash = in.bytes(20);
    if (in.failed())
        return corrupt("CryptoAPI FILEPASS cut short");
    std::copy(salt.begin(), salt.end(), pass.salt.begin());
    std::copy(verifier.begin(), verifier.end(), pass.encryptedVerifier.begin());
    std::copy(hash.begin(), hash.end(), pass.encryptedVerifierHash.begin());
    return pass;
}

// The cipher for `password` if it matches the FILEPASS verifier.
std::optional<StreamCipher> cipherForPassword(const FilePass& pass, const QString& password)
{
    const std::span<const std::uint8_t, 16> verifier(pass.encryptedVerifier);
    switch (pass.scheme) {
    case EncryptionScheme::Xor: {
        std::vector<std::uint8_t> bytes = crypto::xorPasswordBytes(password);
        std::optional<StreamCipher> cipher;
        // An empty byte list from xorPasswordBytes is never accepted.
        if (!bytes.empty() && crypto::xorKey(bytes) == pass.xorKey && crypto::xorVerifier(bytes) == pass.xorVerifier)
            cipher.emplace(crypto::xorArray(bytes, pass.xorKey));
        crypto::wipe(bytes);
        return cipher;
    }
    case EncryptionScheme::Rc4: {
        std::vector<std::uint8_t> bytes = crypto::rc4PasswordBytes(password);
        crypto::Md5Digest h1 = crypto::rc4StandardIntermediateKey(bytes, pass.salt);
        crypto::wipe(bytes);
        std::optional<StreamCipher> cipher;
        if (crypto::rc4StandardCheckVerifier(h1, verifier, std::span<const std::uint8_t, 16>(pass.encryptedVerifierHash.data(), 16)))
            cipher.emplace(std::in_place_type<crypto::Rc4BlockCipher>, crypto::Rc4Variant::Standard, h1);
        crypto::wipe(h1);
        return cipher;
    }
    case EncryptionScheme::Rc4CryptoApi: {
        std::vector<std::uint8_t> bytes = crypto::rc4PasswordBytes(password);
        crypto::Sha1Digest h0 = crypto::cryptoApiBaseHash(pass.salt, bytes);
        crypto::wipe(bytes);
        std::optional<StreamCipher> cipher;
        if (crypto::cryptoApiCheckVerifier(h0, pass.keyBits, verifier, pass.encryptedVerifierHash))
            cipher.emplace(std::in_place_type<crypto::Rc4BlockCipher>, crypto::Rc4Variant::CryptoApi, h0, pass.keyBits);
        crypto::wipe(h0);
        return cipher;
    }
    case EncryptionScheme::None:
        break;
    }
    return std::nullopt;
}

// Fallback for fillRandom; throws runtime_error when the device cannot be opened or gives fewer
// bytes than asked for.
void fillFromUrandom(std::span<std::uint8_t> out)
{
    std::FILE* file = std::fopen("/dev/urandom", "rb");
    const std::size_t got = file ? std::fread(out.data(), 1, out.size(), file) : 0;
    if (file)
        std::fclose(file);
    if (got != out.size())
        throw std::runtime_error("no system random source");
}

void fillRandom(std::span<std::uint8_t> out)
{
    // getrandom may return fewer bytes than asked for, so the loop continues where it stopped.
    // EINTR is retried, and any other failure or a zero return hands the rest to /dev/urandom.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return fillFromUrandom(out.subspan(done));
    }
}

} // namespace

// A RandomSource backed by the kernel; it throws runtime_error when neither getrandom nor
// /dev/urandom can fill the span.
RandomSource systemRandom()
{
    return [](std::span<std::uint8_t> out) { fillRandom(out); };
}

// Passwords are tried in order and the first match wins; an empty list gives WrongPassword.
// Decryption covers everything from the end of the FILEPASS record to the end of the stream,
// except the skipped ranges.
Result<DecryptOutcome> decryptWorkbookStream(std::span<std::uint8_t> stream, std::size_t filePassOffset,
                                             const std::vector<QString>& passwords, std::span<const StreamRange> skipped)
{
    if (filePassOffset > stream.size() || stream.size() - filePassOffset < 4)
        return Error::make(ErrorCode::Corrupt, "no FILEPASS record header", kRecordFilePass, filePassOffset);
    ByteReader header(std::span<const std::uint8_t>(stream).subspan(filePassOffset, 4));
    const std::uint16_t type = header.u16();
    const std::size_t size = header.u16();
    if (type != kRecordFilePass)
        return Error::make(ErrorCode::Corrupt, "expected FILEPASS", type, filePassOffset);
    const std::size_t dataOffset = filePassOffset + 4;
    // The check above keeps dataOffset within stream.size(), so this subtraction cannot wrap.
    if (stream.size() - dataOffset < size)
        return Error::make(ErrorCode::Corrupt, "FILEPASS cut short", kRecordFilePass, filePassOffset);

    auto pass = parseFilePass(std::span<const std::uint8_t>(stream).subspan(dataOffset, size), filePassOffset);
    if (!pass)
        return pass.error();

    for (const QString& password : passwords) {
        std::optional<StreamCipher> cipher = cipherForPassword(*pass, password);
        if (!cipher)
            continue;
        // Only the matching cipher ever runs over the stream: a wrong password is turned away by
        // the verifier before any byte changes.
        transformRanges(stream, rangesBetween(dataOffset + size, stream.size(), skipped), *cipher, false);
        // The XOR array is key material and is wiped once the stream is done.
        if (auto* xorArray = std::get_if<crypto::XorArray>(&*cipher))
            crypto::wipe(*xorArray);
        return DecryptOutcome{pass->scheme, password};
    }
    return Error::make(ErrorCode::WrongPassword, "no password matches the FILEPASS verifier", kRecordFilePass,
                       filePassOffset);
}

// Keeps only the base hash of password and salt, and m_filePass. m_filePass is the FILEPASS data
// the stream's writer must place right after the globals BOF, or encrypt() refuses the first
// piece.
StreamEncryptor::StreamEncryptor(const QString& password, const RandomSource& random)
{
    crypto::Salt salt{};
    random(salt);
    std::array<std::uint8_t, 16> verifier{};
    random(verifier);

    std::vector<std::uint8_t> bytes = crypto::rc4PasswordBytes(password);
    const crypto::Sha1Digest h0 = crypto::cryptoApiBaseHash(salt, bytes);
    crypto::wipe(bytes);
    m_baseHash.assign(h0.begin(), h0.end());

    // Verifier and its SHA-1 are encrypted as one RC4 run from the start of block 0.
    std::array<std::uint8_t, 36> sealed{};
    std::copy(verifier.begin(), verifier.end(), sealed.begin());
    crypto::Sha1Digest verifierHash = crypto::sha1(verifier);
    std::copy(verifierHash.begin(), verifierHash.end(), sealed.begin() + 16);
    // Sealing all 36 bytes in one apply from offset 0 makes the hash's key stream continue where
    // the verifier's ends.
    crypto::Rc4BlockCipher(crypto::Rc4Variant::CryptoApi, h0, kWriteKeyBits).apply(sealed, 0);
    crypto::wipe(verifier);
    crypto::wipe(verifierHash);

    constexpr std::size_t kProviderUnits = sizeof(kWriteProvider) / sizeof(char16_t);   // with the NUL
    // Eight 32-bit fields, then the provider name in UTF-16 with its NUL; parseFilePass checks
    // this value against its 32-byte minimum.
    constexpr std::uint32_t kHeaderSize = 8 * 4 + kProviderUnits * 2;

    // The layout parseFilePass reads: type, version 4.2, flags, header size, header, salt size and
    // salt, encrypted verifier, hash size and encrypted hash.
    ByteWriter out(m_filePass);
    out.u16(kTypeRc4);
    out.u16(4);   // vMajor
    out.u16(2);   // vMinor
    out.u32(kWriteFlags);
    out.u32(kHeaderSize);
    out.u32(kWriteFlags);
    out.u32(0);   // SizeExtra
    out.u32(kAlgRc4);
    out.u32(kAlgSha1);
    out.u32(kWriteKeyBits);
    out.u32(1);   // ProviderType: PROV_RSA_FULL
    // Two reserved fields.
    out.u32(0);
    out.u32(0);
    for (char16_t unit : kWriteProvider)
        out.u16(unit);
    out.u32(static_cast<std::uint32_t>(salt.size()));
    out.bytes(salt);
    out.bytes(std::span<const std::uint8_t>(sealed).first(16));
    out.u32(20);
    out.bytes(std::span<const std::uint8_t>(sealed).subspan(16));
    crypto::wipe(sealed);
}

StreamEncryptor::~StreamEncryptor()
{
    // Wipes the stored key hash.
    crypto::wipe(m_baseHash);
}

Status StreamEncryptor::encrypt(std::span<std::uint8_t> piece, std::size_t streamOffset) const
{
    // Only the piece at offset 0 is checked: it must open with a globals BOF followed by a
    // FILEPASS holding exactly m_filePass.
    if (streamOffset == 0) {
        ByteReader in(piece);
        const std::uint16_t bofType = in.u16();
        const std::size_t bofSize = in.u16();
        ByteReader bof(in.bytes(bofSize));
        bof.u16();   // vers
        const std::uint16_t dt = bof.u16();
        if (in.failed() || bof.failed() || bofType != kRecordBof || dt != kBofGlobals)
            return Error::make(ErrorCode::InvalidContent, "stream does not start with a globals BOF", bofType, 0);

        const std::size_t filePassOffset = in.position();
        const std::uint16_t passType = in.u16();
        const std::size_t passSize = in.u16();
        const auto passData = in.bytes(passSize);
        if (in.failed() || passType != kRecordFilePass)
            return Error::make(ErrorCode::InvalidContent, "no FILEPASS after the globals BOF", passType, filePassOffset);
        if (!std::equal(passData.begin(), passData.end(), m_filePass.begin(), m_filePass.end()))
            return Error::make(ErrorCode::InvalidContent, "FILEPASS does not hold this encryptor's data", passType,
                               filePassOffset);
    }
    // BOF and FILEPASS stay plain by their type.
    StreamCipher cipher(std::in_place_type<crypto::Rc4BlockCipher>, crypto::Rc4Variant::CryptoApi, m_baseHash,
                        kWriteKeyBits);
    const StreamRange whole{0, piece.size()};
    transformRanges(piece, std::span(&whole, 1), cipher, true, streamOffset);
    return success();
}

} // namespace quadrilo::xls
