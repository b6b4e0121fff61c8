// Target 2: the bytes as the XML of one part inside an otherwise valid
// package, so that the fuzzer works on the XML scanners rather than on the zip.
// The first byte chooses the part; the rest is its XML.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <xlsx/detail/package.hpp>

#include "round_trip.hpp"

namespace {

// The main SpreadsheetML namespace, the default namespace of the workbook, styles, shared strings
// and both worksheets, including the second sheet built in LLVMFuzzerTestOneInput.
constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One entry of the package: its path inside the zip and the XML stored there. The name views
// string literals, so it outlives the static array that holds it.
struct Part {
    std::string_view name;
    std::string xml;
};

// The array's order is relied on: 0 content types, 1 package relationships, 2 workbook, 3 workbook
// relationships, 4 styles, 5 shared strings, 6 the first sheet. The choices table indexes it by
// position, so reordering changes which part a selector byte replaces. Between them the parts give
// the readers a custom number format (164) used by style 1, a plain and a rich shared string, an
// inline string, a formula, a boolean, an error, a custom row height, a column width, a merge and
// a sheet-local defined name.
std::array<Part, 7> base_parts() {
    // Copies of the namespaces as std::string, because the concatenations below need operator+,
    // which string_view does not provide.
    const std::string m(main_ns), r(rel_ns);
    // The shared prefix of the spreadsheet content types; each Override below appends its own
    // ending.
    const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    return {{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + ct + "worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + r + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + m + "\" xmlns:r=\"" + r + "\"><workbookPr date1904=\"0\"/>"
         "<bookViews><workbookView/></bookViews><sheets><sheet name=\"First\" sheetId=\"1\" r:id=\"rId1\"/>"
         "<sheet name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
         "<definedNames><definedName name=\"local\" localSheetId=\"1\">Second!$A$1</definedName></definedNames>"
         "</workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + r + "/styles\" Target=\"styles.xml\"/>"
         "<Relationship Id=\"rId4\" Type=\"" + r + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/styles.xml",
         "<styleSheet xmlns=\"" + m + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
         "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/>"
         "<name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
         "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
         "xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
         "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>"},
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"" + m + "\" count=\"2\" uniqueCount=\"2\"><si><t>one</t></si><si><r><rPr><b/></rPr>"
         "<t>two</t></r></si></sst>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + m + "\" xmlns:r=\"" + r + "\"><dimension ref=\"A1:C2\"/><sheetViews><sheetView "
         "workbookViewId=\"0\"/></sheetViews><cols><col min=\"1\" max=\"2\" width=\"12\" customWidth=\"1\"/></cols>"
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1.5</v></c><c r=\"C1\" "
         "t=\"inlineStr\"><is><t>in</t></is></c></row><row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"A2\"><f>B1*2"
         "</f><v>3</v></c><c r=\"B2\" t=\"b\"><v>1</v></c><c r=\"C2\" t=\"e\"><v>#N/A</v></c></row></sheetData>"
         "<mergeCells count=\"1\"><mergeCell ref=\"A3:B4\"/></mergeCells><pageMargins left=\"0.7\" right=\"0.7\" "
         "top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>"},
    }};
}

}  // namespace

// Builds a package from the base parts with the chosen one swapped for the fuzz bytes, then checks
// it as a workbook file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without the selector byte there is nothing to choose, so an empty input is skipped.
    if (size < 1) return 0;
    // Built once per process and reused for every input, since the base parts never change.
    static const std::array<Part, 7> parts = base_parts();
    // The parts worth replacing: sheet, shared strings, styles, workbook, its relationships, content types.
    static constexpr std::size_t choices[] = {6, 5, 4, 2, 3, 0};
    // The selector is taken modulo the six choices: a first byte of 8 gives 8 % 6 = 2, index 4,
    // the styles part. Index 1, the package relationships, is never replaced.
    const std::size_t chosen = choices[data[0] % std::size(choices)];
    // Everything after the selector, possibly nothing, so the chosen part can be empty.
    const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    xlsx::detail::ZipWriter zip;
    // Parts go into the zip in array order; only the chosen index gets the fuzz bytes instead of
    // its base XML.
    for (std::size_t i = 0; i < parts.size(); ++i) zip.add(parts[i].name, i == chosen ? xml : parts[i].xml, 1);
    // The second sheet is added outside the array, so it is never replaced. Its one cell refers to
    // shared string 1, so a replaced shared-strings part changes what that reference finds.
    zip.add("xl/worksheets/sheet2.xml",
            "<worksheet xmlns=\"" + std::string(main_ns) + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v>"
            "</c></row></sheetData></worksheet>", 1);
    // finish() yields the package's bytes, which go through the same check target 1 applies to raw
    // bytes.
    talvor_fuzz::check_workbook_bytes(zip.finish());
    return 0;
}
