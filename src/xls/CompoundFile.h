#pragma once

// The OLE2 compound-file container of an .xls, through libgsf; the writer's
// own streams are wrapped in place by our code.

#include "xls/Error.h"

#include <QString>

#include <cstdint>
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

// The Workbook stream of a file written by wrapInCompoundFile, where it lies
// in the file: found through the compound file's directory and allocation
// table, and checked to be those bytes.
Result<std::span<std::uint8_t>> workbookStreamInPlace(std::span<std::uint8_t> fileBytes);

// A compound file holding `workbookStream` as its Workbook stream.
Result<std::vector<std::uint8_t>> writeCompoundFile(std::span<const std::uint8_t> workbookStream);
// The same in place, without a copy, for streams of 4096 bytes or more (which
// stay out of the mini stream): the buffer holds the stream and becomes the file.
Status wrapInCompoundFile(std::vector<std::uint8_t>& buffer);

} // namespace quadrilo::xls
