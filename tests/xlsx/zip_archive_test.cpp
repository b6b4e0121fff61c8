// Archives in the shapes other zip writers give them: comments, data
// descriptors, stored parts, names that are not UTF-8. Each must read the same
// and keep its other parts; damaged ones end in a clear error.

#include <gtest/gtest.h>

#include <support/files.hpp>
#include <support/process.hpp>
#include <support/temp_dir.hpp>
#include <xlsx/detail/package.hpp>
#include <xlsx/workbook.hpp>

#include "sample_books.hpp"

namespace {

using test_support::TempDir;
using namespace xlsx_test;

// Re-packs a workbook with Python's zipfile in the shape `variant` names, and
// adds a part "docProps/cafX.xml" holding "<kept/>".
constexpr const char* repack_script = R"PY(
import io, sys, zipfile
src, dst, variant = sys.argv[1:4]
with zipfile.ZipFile(src) as z:
    parts = [(i.filename, z.read(i.filename)) for i in z.infolist()]
parts.append(("docProps/cafX.xml", b"<kept/>"))

class Unseekable(io.RawIOBase):  # zipfile then writes data descriptors after each part
    def __init__(self):
        self.data = bytearray()
    def writable(self):
        return True
    def write(self, b):
        self.data += b
        return len(b)

method = zipfile.ZIP_STORED if variant in ("stored", "bad_checksum") else zipfile.ZIP_DEFLATED
sink = Unseekable() if variant == "descriptors" else io.BytesIO()
with zipfile.ZipFile(sink, "w", method) as z:
    if variant == "comment":
        z.comment = b"made by a test " * 10
    for name, data in parts:
        z.writestr(name, data)
data = bytes(sink.data if variant == "descriptors" else sink.getvalue())
if variant == "cp437_name":
    data = data.replace(b"cafX", b"caf\x82")  # CP437 e-acute, without the UTF-8 flag
elif variant == "bad_local_header":
    at = data.index(b"xl/worksheets/sheet1.xml") - 30
    data = data[:at] + b"XXXX" + data[at + 4:]
elif variant == "bad_checksum":
    data = data.replace(b"<sheetData>", b"<sheetDatA>", 1)
open(dst, "wb").write(data)
)PY";

std::filesystem::path repacked(const TempDir& dir, const std::filesystem::path& source, const std::string& variant) {
    auto target = dir.file(variant + ".xlsx");
    auto run = test_support::run_process({"/usr/bin/python3", "-c", repack_script, test_support::outside_path(source), test_support::outside_path(target), variant});
    EXPECT_TRUE(run && run->ok()) << (run ? run->describe() : run.error());
    return target;
}

std::filesystem::path small_workbook(const TempDir& dir) {
    auto book = xlsx::Workbook::create();
    (*book.sheet(0)->get_or_create_cell("A1"))->set_value(std::string("甲乙"));
    (*book.sheet(0)->get_or_create_cell("C7"))->set_value(42.5);
    auto path = dir.file("source.xlsx");
    EXPECT_TRUE(book.write(path));
    return path;
}

struct Shape {
    std::string variant;
    std::string kept_name;  // the added part's name as read
};

void PrintTo(const Shape& s, std::ostream* out) { *out << s.variant; }

class ArchiveShapes : public testing::TestWithParam<Shape> {};

TEST_P(ArchiveShapes, read_the_same_and_keep_their_other_parts) {
    const auto& [variant, kept_name] = GetParam();
    TempDir dir;
    auto input = repacked(dir, small_workbook(dir), variant);
    auto book = read_back(input);
    ASSERT_EQ(book.sheet_count(), 1u);
    const auto* a1 = book.sheet(0)->find_cell("A1");
    const auto* c7 = book.sheet(0)->find_cell("C7");
    ASSERT_TRUE(a1 && c7);
    EXPECT_EQ(a1->value(), xlsx::CellValue(std::string("甲乙")));
    EXPECT_EQ(c7->value(), xlsx::CellValue(42.5));

    // Written back, with one sheet changed: the added part travels along unchanged.
    (*book.sheet(0)->get_or_create_cell("D1"))->set_value(true);
    ASSERT_TRUE(book.write(dir.file("out.xlsx")));
    auto parts = parts_of(dir.file("out.xlsx"));
    ASSERT_TRUE(parts.contains(kept_name)) << variant;
    EXPECT_EQ(parts[kept_name], "<kept/>");
    auto again = read_back(dir.file("out.xlsx"));
    EXPECT_EQ(again.sheet(0)->find_cell("C7")->value(), xlsx::CellValue(42.5));
    EXPECT_EQ(again.sheet(0)->find_cell("D1")->value(), xlsx::CellValue(true));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveShapes,
                         testing::Values(Shape{"plain", "docProps/cafX.xml"}, Shape{"comment", "docProps/cafX.xml"},
                                         Shape{"descriptors", "docProps/cafX.xml"},
                                         Shape{"stored", "docProps/cafX.xml"},
                                         Shape{"cp437_name", "docProps/caf\u00e9.xml"}),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.variant; });

TEST(DamagedArchives, end_in_an_error_naming_the_part_or_the_damage) {
    struct Case {
        std::string variant;
        std::string message_part;
    };
    TempDir dir;
    auto source = small_workbook(dir);
    for (const auto& [variant, message_part] : {Case{"bad_local_header", "truncated or damaged"},
                                                Case{"bad_checksum", "\"xl/worksheets/sheet1.xml\" is damaged (checksum mismatch)"}}) {
        auto input = repacked(dir, source, variant);
        auto book = xlsx::Workbook::read(input);
        ASSERT_FALSE(book) << variant << " was read";
        EXPECT_EQ(book.error().path, input.string());
        EXPECT_NE(book.error().message.find(message_part), std::string::npos) << variant << ": " << book.error().message;
    }
}

TEST(DamagedArchives, a_directory_pointing_past_the_end_is_not_read_out_of_bounds) {
    // Every directory field that locates data, in turn made to point past the end of the file.
    TempDir dir;
    const std::string archive = test_support::read_bytes(small_workbook(dir));
    const std::size_t directory = archive.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    for (std::size_t field : {20u, 24u, 28u, 30u, 42u}) {  // compressed size, size, name length, extra length, offset
        std::string damaged = archive;
        damaged[directory + field] = '\xF0';
        damaged[directory + field + 1] = '\x7F';
        auto path = dir.file("field_" + std::to_string(field) + ".xlsx");
        test_support::write_bytes(path, damaged);
        auto book = xlsx::Workbook::read(path);
        EXPECT_FALSE(book) << "field at " << field << " was read";
    }
}

}  // namespace

namespace {

// A part produced far faster than one thread deflates it (text copied in
// pieces of a chunk): its chunks are deflated on the deflating thread and,
// while three wait there, by the producer itself. The runs of either make one
// stream that inflates to the text, with its check value, and the archive
// comes out the same byte for byte from run to run, whichever thread took
// which chunk.
TEST(StreamedParts, a_part_deflated_on_both_threads_reads_back_as_produced) {
    std::string text;
    for (std::uint32_t i = 0; text.size() < 12 * xlsx::detail::PartDeflater::chunk_bytes; ++i)
        text += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>" + std::to_string(i * 7919u % 100'003u) + "</v></c></row>";
    auto archive = [&] {
        xlsx::detail::PartDeflater part(6, 1);
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            part.buffer().append(std::string_view(text).substr(at, 4096));
            part.flush();
        }
        xlsx::detail::ZipWriter zip;
        zip.add_stored("xl/worksheets/sheet1.xml", part.finish());
        return zip.finish();
    };
    const std::string first = archive();
    auto reader = xlsx::detail::ZipReader::open(first, 1ull << 32);
    ASSERT_TRUE(reader) << reader.error();
    auto back = reader->read("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == text);
    for (int round = 0; round < 3; ++round) EXPECT_TRUE(archive() == first) << "round " << round;
}

}  // namespace
