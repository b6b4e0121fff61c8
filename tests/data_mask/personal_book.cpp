/*
 * Builds by hand, part by part with the xlsx ZipWriter, a workbook whose personal data sits in
 * many kinds of part: document properties, custom XML, a defined name, shared strings (one used
 * twice, one used by no cell), text, inline and numeric cells, a formula with its cached result, a
 * comment and its author, and a pivot table with its cache definition and records. `people`
 * supplies two persons, and `originals` lists every text that must not survive masking.
 * `expect_no_original_in` reads a package back through libzip instead of the project's own reader.
 * It looks in every part for every original in each form produced by `forms_of`: plain, escaped,
 * as character references and, for all-digit texts, as written numbers.
 */
#include "data_mask/personal_book.hpp"

#include <map>

#include <gtest/gtest.h>
#include <zip.h>

#include <xlsx/detail/package.hpp>

#include "support/files.hpp"

namespace data_mask_test {

namespace {

// Namespaces reused by several parts; `rels_open` opens every .rels part and is closed by the
// callers.
constexpr const char* main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* rels_open = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

// Escapes only &, < and ", enough for element text and double-quoted attribute values; > is left
// as is, which XML allows in text. For example, an e-mail holding "<feng>" is written as
// "&lt;feng>".
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Builds the Type as the officeDocument relationships namespace plus `type`. The target is
// inserted unescaped, so callers pass plain paths only.
std::string rel(const char* id, const char* type, const std::string& target) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + rel_ns + "/" + type + "\" Target=\"" + target + "\"/>";
}

// One `<si>` entry of the shared-string table; its position in the table is the index cells refer
// to.
std::string shared_string(const std::string& text) { return "<si><t>" + escaped(text) + "</t></si>"; }

}  // namespace

// Both e-mails hold a character that must be escaped in XML (& and <), so each escaping path is
// exercised.
std::vector<Person> people() {
    return {{"张三丰", "11010119900307803X", "13812345678", "zhang&san@example.com"},
            {"欧阳锋", "110101199003071234", "13987654321", "ouyang<feng>@example.com"}};
}

std::vector<std::string> originals() {
    // Shared string 9 is referenced by no cell, yet it is still in the package and so must still
    // be masked.
    std::vector<std::string> out{"司马相如"};  // the shared string no cell uses
    for (const Person& p : people()) out.insert(out.end(), {p.name, p.id_card, p.phone, p.email});
    return out;
}

// `who.at` throws std::out_of_range unless at least two persons are given. The first person's data
// goes into cells, the core properties, a comment and the formula; the second person's goes into
// the app properties, custom XML, the defined name, the comment author and the inline ID.
void write_personal_book(const std::filesystem::path& path, const std::vector<Person>& who) {
    const Person& first = who.at(0);
    const Person& second = who.at(1);
    xlsx::detail::ZipWriter zip;
    // The vml drawing gets a Default by extension because it has no Override, and the custom XML
    // part is covered by the xml Default.
    zip.add("[Content_Types].xml",
            R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/>)"
            R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)"
            R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
            R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
            R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
            R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
            R"(<Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>)"
            R"(<Override PartName="/xl/pivotTables/pivotTable1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml"/>)"
            R"(<Override PartName="/xl/pivotCache/pivotCacheDefinition1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml"/>)"
            R"(<Override PartName="/xl/pivotCache/pivotCacheRecords1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml"/>)"
            R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
            R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
            R"(</Types>)");
    // The core-properties relationship type lives under the package namespace, not the
    // officeDocument one `rel` prefixes, so it is written out in full.
    zip.add("_rels/.rels",
            std::string(rels_open) + rel("rId1", "officeDocument", "xl/workbook.xml") +
                R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)" +
                rel("rId3", "extended-properties", "docProps/app.xml") + "</Relationships>");
    // The creator is the first name and lastModifiedBy is the second phone.
    zip.add("docProps/core.xml",
            R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
            R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>)" + escaped(first.name) +
                "</dc:creator><cp:lastModifiedBy>" + escaped(second.phone) + "</cp:lastModifiedBy></cp:coreProperties>");
    zip.add("docProps/app.xml",
            R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Company>)" +
                escaped(second.name) + "</Company></Properties>");
    // Reached only through rId5 of the workbook relationships.
    zip.add("customXml/item1.xml", "<people><person>" + escaped(second.email) + "</person></people>");
    // The defined name's value is the second name as a quoted formula string; the quotes become
    // &quot; after escaping. cacheId 1 ties the pivot table to the cache definition through rId4.
    zip.add("xl/workbook.xml",
            std::string("<workbook xmlns=\"") + main_ns + "\" xmlns:r=\"" + rel_ns + "\">" +
                R"(<sheets><sheet name="客户" sheetId="1" r:id="rId1"/><sheet name="透视" sheetId="2" r:id="rId2"/></sheets>)" +
                "<definedNames><definedName name=\"联系人\">" + escaped("\"" + second.name + "\"") +
                "</definedName></definedNames>" + R"(<pivotCaches><pivotCache cacheId="1" r:id="rId4"/></pivotCaches></workbook>)");
    zip.add("xl/_rels/workbook.xml.rels",
            std::string(rels_open) + rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                rel("rId2", "worksheet", "worksheets/sheet2.xml") + rel("rId3", "sharedStrings", "sharedStrings.xml") +
                rel("rId4", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml") +
                rel("rId5", "customXml", "../customXml/item1.xml") + "</Relationships>");
    // 0-3 headers, 4 and 5 the names, 6 the first ID, 7 and 8 the e-mails,
    // 9 an unused name, 10 the first name again (Excel never writes that, other writers do).
    zip.add("xl/sharedStrings.xml",
            std::string("<sst xmlns=\"") + main_ns + "\" count=\"12\" uniqueCount=\"11\">" + shared_string("姓名") +
                shared_string("身份证号") + shared_string("手机") + shared_string("邮箱") + shared_string(first.name) +
                shared_string(second.name) + shared_string(first.id_card) + shared_string(first.email) +
                shared_string(second.email) + shared_string("司马相如") + shared_string(first.name) + "</sst>");
    // In row 2: C2 holds the phone as a number, E2 is a string formula whose &amp; is the escaped
    // concatenation operator with the cached result "name!", and F2 reuses the name through index
    // 10. In row 3 the ID exists only as inline text in B3. The legacyDrawing rId2 points to the
    // vml part.
    zip.add("xl/worksheets/sheet1.xml",
            std::string("<worksheet xmlns=\"") + main_ns + "\" xmlns:r=\"" + rel_ns + "\"><sheetData>" +
                R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row>)" +
                R"(<row r="2"><c r="A2" t="s"><v>4</v></c><c r="B2" t="s"><v>6</v></c><c r="C2"><v>)" + first.phone +
                R"(</v></c><c r="D2" t="s"><v>7</v></c><c r="E2" t="str"><f>")" + escaped(first.name) +
                R"("&amp;"!"</f><v>)" + escaped(first.name) + R"(!</v></c><c r="F2" t="s"><v>10</v></c></row>)" +
                R"(<row r="3"><c r="A3" t="s"><v>5</v></c><c r="B3" t="inlineStr"><is><t>)" + second.id_card +
                R"(</t></is></c><c r="C3"><v>)" + second.phone + R"(</v></c><c r="D3" t="s"><v>8</v></c></row>)" +
                R"(</sheetData><legacyDrawing r:id="rId2"/></worksheet>)");
    zip.add("xl/worksheets/_rels/sheet1.xml.rels",
            std::string(rels_open) + rel("rId1", "comments", "../comments1.xml") +
                rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml") + "</Relationships>");
    // The author is the second name; the note on A2 joins the first name and phone with a space.
    zip.add("xl/comments1.xml",
            std::string("<comments xmlns=\"") + main_ns + "\"><authors><author>" + escaped(second.name) +
                R"(</author></authors><commentList><comment ref="A2" authorId="0"><text><t>)" +
                escaped(first.name + " " + first.phone) + "</t></text></comment></commentList></comments>");
    // The note anchor is zero-based, so row 1 and column 0 is A2, the cell the comment targets.
    // This part holds no personal data.
    zip.add("xl/drawings/vmlDrawing1.vml",
            R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:x="urn:schemas-microsoft-com:office:excel">)"
            R"(<v:shape type="#_x0000_t202"><x:ClientData ObjectType="Note"><x:Row>1</x:Row><x:Column>0</x:Column>)"
            R"(</x:ClientData></v:shape></xml>)");
    // The pivot table's output: names as inline strings and phones as numbers, so the sheet holds
    // copies of the data that do not go through the shared-string table.
    zip.add("xl/worksheets/sheet2.xml",
            std::string("<worksheet xmlns=\"") + main_ns + "\"><sheetData>" +
                R"(<row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c><c r="B1" t="inlineStr"><is><t>手机</t></is></c></row>)" +
                R"(<row r="2"><c r="A2" t="inlineStr"><is><t>)" + escaped(first.name) + R"(</t></is></c><c r="B2"><v>)" +
                first.phone + R"(</v></c></row>)" + R"(<row r="3"><c r="A3" t="inlineStr"><is><t>)" +
                escaped(second.name) + R"(</t></is></c><c r="B3"><v>)" + second.phone + R"(</v></c></row>)" +
                "</sheetData></worksheet>");
    zip.add("xl/worksheets/_rels/sheet2.xml.rels",
            std::string(rels_open) + rel("rId1", "pivotTable", "../pivotTables/pivotTable1.xml") + "</Relationships>");
    // `cacheId` matches the workbook's pivotCache. Items x=0 and x=1 index the cache field's
    // shared items, and the default item is the subtotal.
    zip.add("xl/pivotTables/pivotTable1.xml",
            std::string("<pivotTableDefinition xmlns=\"") + main_ns +
                R"(" name="透视表1" cacheId="1" dataCaption="值"><location ref="A1:B3" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/>)"
                R"(<pivotFields count="2"><pivotField axis="axisRow" showAll="0"><items count="3"><item x="0"/><item x="1"/><item t="default"/></items></pivotField>)"
                R"(<pivotField dataField="1" showAll="0"/></pivotFields></pivotTableDefinition>)");
    zip.add("xl/pivotTables/_rels/pivotTable1.xml.rels",
            std::string(rels_open) + rel("rId1", "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml") +
                "</Relationships>");
    // The names stand as attribute values of the shared items. The phone field declares numbers
    // but lists none, because they appear only in the records reached through rId1.
    zip.add("xl/pivotCache/pivotCacheDefinition1.xml",
            std::string("<pivotCacheDefinition xmlns=\"") + main_ns + "\" xmlns:r=\"" + rel_ns +
                R"(" r:id="rId1" recordCount="2"><cacheSource type="worksheet"><worksheetSource ref="A1:C3" sheet="客户"/></cacheSource>)"
                R"(<cacheFields count="2"><cacheField name="姓名"><sharedItems count="2"><s v=")" + escaped(first.name) +
                R"("/><s v=")" + escaped(second.name) + R"("/></sharedItems></cacheField>)" +
                R"(<cacheField name="手机"><sharedItems containsNumber="1"/></cacheField></cacheFields></pivotCacheDefinition>)");
    zip.add("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
            std::string(rels_open) + rel("rId1", "pivotCacheRecords", "pivotCacheRecords1.xml") + "</Relationships>");
    // In each record, `x` indexes a name in the shared items and `n` holds the phone as a number.
    zip.add("xl/pivotCache/pivotCacheRecords1.xml",
            std::string("<pivotCacheRecords xmlns=\"") + main_ns + R"(" count="2"><r><x v="0"/><n v=")" + first.phone +
                R"("/></r><r><x v="1"/><n v=")" + second.phone + R"("/></r></pivotCacheRecords>)");
    test_support::write_bytes(path, zip.finish());
}

namespace {

namespace fs = std::filesystem;

// Every part of a package, inflated by libzip (a reader other than ours).
std::map<std::string, std::string> inflated_parts(const fs::path& path) {
    // Failures are reported with EXPECT so the test keeps going. A package that cannot be opened
    // yields an empty map, which the caller then rejects.
    int error = 0;
    // The cast to a char pointer passes the UTF-8 bytes of the path unchanged.
    const std::u8string name = path.u8string();  // libzip takes UTF-8 names on Windows too
    zip_t* archive = zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr) << path;
    std::map<std::string, std::string> parts;
    if (!archive) return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // The buffer is sized from the entry's uncompressed size and filled by one read; a short
        // read shows up as a failed expectation.
        std::string bytes(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(file);
        parts.emplace(stat.name, std::move(bytes));
    }
    zip_close(archive);
    return parts;
}

// An original as it may stand in a part: as is, XML-escaped, and as a number in the forms writers use.
std::vector<std::string> forms_of(const std::string& original) {
    // Unlike the writer's `escaped`, this one also turns > into &gt;.
    std::string escaped;
    for (char c : original) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '"') escaped += "&quot;";
        else escaped += c;
    }
    // openpyxl writes every character beyond ASCII as a decimal reference.
    std::string referenced;
    // Decodes UTF-8 into code points. The lead byte gives the length (below 0x80 one byte, below
    // 0xE0 two, below 0xF0 three, else four), and `0xFF >> (length + 1)` keeps the lead's payload
    // bits. For example, C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | (0xA9 & 0x3F) = 0xE9,
    // written as "&#233;". The inner bound stops at the end of a cut-off sequence.
    for (std::size_t i = 0; i < original.size();) {
        const auto lead = static_cast<unsigned char>(original[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 1) {
            referenced += original[i++];
            continue;
        }
        std::uint32_t code = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length && i + k < original.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(original[i + k]) & 0x3F);
        referenced += "&#" + std::to_string(code) + ";";
        i += length;
    }
    std::vector<std::string> forms{original, escaped, referenced};
    // Only all-digit originals get number forms. For example, "13812345678" gives mantissa
    // "1.3812345678" and exponent 10, so the forms are "1.3812345678E10", "E+10", "e+10" and
    // "13812345678.0".
    if (original.find_first_not_of("0123456789") == std::string::npos) {
        const std::string mantissa = original.substr(0, 1) + "." + original.substr(1);
        const std::string exponent = std::to_string(original.size() - 1);
        forms.insert(forms.end(), {mantissa + "E" + exponent, mantissa + "E+" + exponent, mantissa + "e+" + exponent,
                                   original + ".0"});
    }
    return forms;
}

}  // namespace

// The ASSERT leaves only this helper when no parts were read. Otherwise every part is tested
// against every form of every original, and each hit is reported with the form, the part name and
// the package.
void expect_no_original_in(const fs::path& package, const std::vector<std::string>& originals) {
    const auto parts = inflated_parts(package);
    ASSERT_FALSE(parts.empty());
    for (const auto& [name, bytes] : parts)
        for (const std::string& original : originals)
            for (const std::string& form : forms_of(original))
                EXPECT_EQ(bytes.find(form), std::string::npos) << form << " found in " << name << " of " << package;
}

}  // namespace data_mask_test
