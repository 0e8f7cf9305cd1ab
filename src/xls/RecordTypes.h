/*
 * Names the 16-bit record types of a BIFF8 workbook stream, with the constants that go with them:
 * the largest data size one record may carry, the substream kinds a BOF record announces and the
 * BIFF version word. Each record starts with its type word, then the size of its data, as
 * RecordWriter::begin in Writer.cpp lays them out. The writer uses these names for every record it
 * emits. It also uses them to recognise the ROW, cell and DBCELL records inside the row blocks it
 * keeps.
 */
#pragma once

// BIFF8 record types ([MS-XLS] 2.3; numbers checked against Excel-written files).

#include <cstdint>

namespace quadrilo::xls::rt {

// The writer emits no formula records; a workbook keeps only the last computed value of a formula
// cell, and DroppedContent::Formulas notes the loss.
inline constexpr std::uint16_t Formula = 0x0006;
// Excel 4's FORMULA number; some writers use it in BIFF8 files, with the BIFF8
// layout (a BIFF4 record differs only after the cached result).
inline constexpr std::uint16_t Formula4 = 0x0406;
// Ends the globals substream and each worksheet substream; the writer emits it with no data.
inline constexpr std::uint16_t Eof = 0x000A;
inline constexpr std::uint16_t CalcCount = 0x000C;
inline constexpr std::uint16_t CalcMode = 0x000D;
inline constexpr std::uint16_t Precision = 0x000E;
inline constexpr std::uint16_t RefMode = 0x000F;
inline constexpr std::uint16_t Delta = 0x0010;
inline constexpr std::uint16_t Iteration = 0x0011;
inline constexpr std::uint16_t Protect = 0x0012;
inline constexpr std::uint16_t Password = 0x0013;
// HEADER and FOOTER with no data mean no header or footer.
inline constexpr std::uint16_t Header = 0x0014;
inline constexpr std::uint16_t Footer = 0x0015;
// Each entry names a range of sheets; the writer gives sheet i entry i, and the print area and
// title names refer to it through that index.
inline constexpr std::uint16_t ExternSheet = 0x0017;
inline constexpr std::uint16_t Name = 0x0018;
inline constexpr std::uint16_t WindowProtect = 0x0019;
// Each break takes 6 bytes; the writer puts at most 1000 breaks in one record.
inline constexpr std::uint16_t VerticalPageBreaks = 0x001A;
inline constexpr std::uint16_t HorizontalPageBreaks = 0x001B;
inline constexpr std::uint16_t Note = 0x001C;
inline constexpr std::uint16_t Selection = 0x001D;
inline constexpr std::uint16_t DateMode = 0x0022;
inline constexpr std::uint16_t LeftMargin = 0x0026;
inline constexpr std::uint16_t RightMargin = 0x0027;
inline constexpr std::uint16_t TopMargin = 0x0028;
inline constexpr std::uint16_t BottomMargin = 0x0029;
inline constexpr std::uint16_t PrintHeaders = 0x002A;
inline constexpr std::uint16_t PrintGridlines = 0x002B;
// Written straight after the globals BOF, and only when a password is set; its data comes from the
// stream encryptor.
inline constexpr std::uint16_t FilePass = 0x002F;
inline constexpr std::uint16_t Font = 0x0031;
// Carries on a record whose data would pass kMaxRecordData; the writer uses it only to split the
// shared string table.
inline constexpr std::uint16_t Continue = 0x003C;
inline constexpr std::uint16_t Window1 = 0x003D;
inline constexpr std::uint16_t Backup = 0x0040;
inline constexpr std::uint16_t Pane = 0x0041;
inline constexpr std::uint16_t CodePage = 0x0042;
inline constexpr std::uint16_t DefColWidth = 0x0055;
inline constexpr std::uint16_t WriteAccess = 0x005C;
inline constexpr std::uint16_t SaveRecalc = 0x005F;
inline constexpr std::uint16_t ObjProtect = 0x0063;
inline constexpr std::uint16_t ColInfo = 0x007D;
inline constexpr std::uint16_t Guts = 0x0080;
inline constexpr std::uint16_t WsBool = 0x0081;
inline constexpr std::uint16_t GridSet = 0x0082;
inline constexpr std::uint16_t HCenter = 0x0083;
inline constexpr std::uint16_t VCenter = 0x0084;
// One per sheet in the globals; its first four data bytes hold the stream position of the sheet's
// BOF, patched in once that sheet is written.
inline constexpr std::uint16_t BoundSheet = 0x0085;
inline constexpr std::uint16_t Country = 0x008C;
inline constexpr std::uint16_t HideObj = 0x008D;
inline constexpr std::uint16_t Sort = 0x0090;
inline constexpr std::uint16_t Palette = 0x0092;
inline constexpr std::uint16_t StandardWidth = 0x0099;
inline constexpr std::uint16_t FnGroupCount = 0x009C;
inline constexpr std::uint16_t AutoFilterInfo = 0x009D;
inline constexpr std::uint16_t AutoFilter = 0x009E;
inline constexpr std::uint16_t Scl = 0x00A0;
inline constexpr std::uint16_t Setup = 0x00A1;
// MULRK and MULBLANK hold a run of cells of one row. The writer never emits them, but it reads
// their column span in blocks kept from a file: 6 bytes per RK cell, 2 per blank.
inline constexpr std::uint16_t MulRk = 0x00BD;
inline constexpr std::uint16_t MulBlank = 0x00BE;
inline constexpr std::uint16_t Mms = 0x00C1;
inline constexpr std::uint16_t RString = 0x00D6;
// Closes each row block with the offsets of its first ROW record and of each row's cells.
inline constexpr std::uint16_t DbCell = 0x00D7;
inline constexpr std::uint16_t BookBool = 0x00DA;
inline constexpr std::uint16_t ScenProtect = 0x00DD;
// The writer emits 15 style XFs, then one cell XF per Workbook style, so a cell's XF index is its
// style index plus 15.
inline constexpr std::uint16_t Xf = 0x00E0;
inline constexpr std::uint16_t InterfaceHdr = 0x00E1;
inline constexpr std::uint16_t InterfaceEnd = 0x00E2;
inline constexpr std::uint16_t MergedCells = 0x00E5;
inline constexpr std::uint16_t MsoDrawingGroup = 0x00EB;
inline constexpr std::uint16_t MsoDrawing = 0x00EC;
inline constexpr std::uint16_t MsoDrawingSelection = 0x00ED;
// SST holds each distinct text once; LABELSST cells refer to it by a 32-bit index, and EXTSST
// lists where each bucket of strings starts.
inline constexpr std::uint16_t Sst = 0x00FC;
inline constexpr std::uint16_t LabelSst = 0x00FD;
inline constexpr std::uint16_t ExtSst = 0x00FF;
inline constexpr std::uint16_t TabId = 0x013D;
inline constexpr std::uint16_t UsesElfs = 0x0160;
inline constexpr std::uint16_t Dsf = 0x0161;
inline constexpr std::uint16_t CondFmt = 0x01B0;
inline constexpr std::uint16_t Cf = 0x01B1;
inline constexpr std::uint16_t DVal = 0x01B2;
inline constexpr std::uint16_t Hlink = 0x01B8;
inline constexpr std::uint16_t Dv = 0x01BE;
inline constexpr std::uint16_t UserSViewBegin = 0x01AA;   // a custom view's settings of one sheet follow
inline constexpr std::uint16_t UserSViewEnd = 0x01AB;
inline constexpr std::uint16_t SupBook = 0x01AE;
inline constexpr std::uint16_t Prot4Rev = 0x01AF;
inline constexpr std::uint16_t RefreshAll = 0x01B7;
inline constexpr std::uint16_t Prot4RevPass = 0x01BC;
inline constexpr std::uint16_t Txo = 0x01B6;
inline constexpr std::uint16_t Obj = 0x005D;
// Bounding box of the cells with content or a style, with end row and end column exclusive.
inline constexpr std::uint16_t Dimensions = 0x0200;
inline constexpr std::uint16_t Blank = 0x0201;
inline constexpr std::uint16_t Number = 0x0203;
inline constexpr std::uint16_t Label = 0x0204;
inline constexpr std::uint16_t BoolErr = 0x0205;
inline constexpr std::uint16_t String = 0x0207;
// One per row that has a height, a flag or a cell; all ROW records of a block precede its cell
// records.
inline constexpr std::uint16_t Row = 0x0208;
// Leads a worksheet with the row span and the stream position of each block's DBCELL.
inline constexpr std::uint16_t Index = 0x020B;
inline constexpr std::uint16_t Array = 0x0221;
inline constexpr std::uint16_t DefaultRowHeight = 0x0225;
inline constexpr std::uint16_t Window2 = 0x023E;
inline constexpr std::uint16_t Rk = 0x027E;
inline constexpr std::uint16_t Style = 0x0293;
inline constexpr std::uint16_t Format = 0x041E;
inline constexpr std::uint16_t ShrFmla = 0x04BC;
inline constexpr std::uint16_t Bof = 0x0809;

// Older BOF record types (BIFF2, BIFF3, BIFF4).
inline constexpr std::uint16_t Bof2 = 0x0009;
inline constexpr std::uint16_t Bof3 = 0x0209;
inline constexpr std::uint16_t Bof4 = 0x0409;

// Largest data size of one record, 4-byte header excluded; writeSst starts a CONTINUE record
// rather than pass it.
inline constexpr std::uint16_t kMaxRecordData = 8224;

// BOF substream types.
inline constexpr std::uint16_t kBofGlobals = 0x0005;
// The writer writes only the globals kind and this worksheet kind as the second word of a BOF
// record.
inline constexpr std::uint16_t kBofWorksheet = 0x0010;
inline constexpr std::uint16_t kBofChart = 0x0020;
inline constexpr std::uint16_t kBofMacro = 0x0040;

// Version word opening the data of every BOF record the writer emits.
inline constexpr std::uint16_t kBiff8 = 0x0600;

} // namespace quadrilo::xls::rt
