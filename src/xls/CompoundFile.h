#pragma once

// The OLE2 compound-file container of an .xls, through libgsf; the writer's
// own streams are framed by our code.

#include "xls/Error.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quadrilo::xls {

struct ContainerContent {
    std::vector<std::uint8_t> workbookStream;
    bool hasMacros = false;         // a VBA project storage
    bool hasEmbeddedObjects = false;
};

// Larger files are not read (TooLarge): the fullest register is some 15 MB.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(128) << 20;

// Reads a whole file into memory. Io when it cannot be read.
Result<std::vector<std::uint8_t>> readFileBytes(const QString& path);

// Extracts the Workbook stream (or a Book stream; the caller checks the BIFF
// version). OfficeOpenXml for zip files, UnsupportedVersion for raw old BIFF
// files, Corrupt for a damaged compound file (its signature, or a Workbook
// stream's directory entry, is there), NotCompoundFile for anything else.
Result<ContainerContent> readCompoundFile(std::span<const std::uint8_t> fileBytes);

// The Workbook stream of a file that holds nothing else, in one run of
// sectors, as this program writes it: found through the header, the
// allocation table and the directory, where it lies. nullopt for any other
// file, which readCompoundFile reads.
std::optional<std::span<std::uint8_t>> soleWorkbookStreamInPlace(std::span<std::uint8_t> fileBytes);

// A compound file holding `workbookStream` as its Workbook stream.
Result<std::vector<std::uint8_t>> writeCompoundFile(std::span<const std::uint8_t> workbookStream);

// What the writer's files hold around their Workbook stream, which lies in
// the sectors right after the 512-byte header: the header, then the padding
// of the stream's last sector, the directory and the allocation tables.
// For streams of 4096 bytes or more, which stay out of the mini stream.
struct CompoundFrame {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> trailer;
};
Result<CompoundFrame> compoundFileFrame(std::size_t streamSize);

} // namespace quadrilo::xls
