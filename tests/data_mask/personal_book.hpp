#pragma once
// A workbook full of personal data in every place a package can hold it,
// written part by part as Excel would: cells as text and as numbers, shared
// strings used twice and one used by no cell, a formula naming a name, a
// comment, a defined name, document properties, custom XML and a pivot table
// with its cache and records on a second sheet.

#include <filesystem>
#include <string>
#include <vector>

namespace data_mask_test {

// Sheet "客户": A 姓名, B 身份证号, C 手机 (numbers), D 邮箱; rows 2 and 3 hold
// the people below. E2 is ="张三丰"&"!" (cached "张三丰!"), F2 a copy of A2.
// Sheet "透视" is the pivot table's output: names in A, phones in B.
struct Person {
    std::string name;
    std::string id_card;
    std::string phone;
    std::string email;
};
std::vector<Person> people();

// Every text that must not be found in a masked copy, as it stands in a cell.
std::vector<std::string> originals();

// Inflates every part of the package with libzip (a reader other than ours)
// and expects none to hold any of the originals, as UTF-8, XML-escaped or in
// the forms writers give a number.
void expect_no_original_in(const std::filesystem::path& package, const std::vector<std::string>& originals = originals());

void write_personal_book(const std::filesystem::path& path, const std::vector<Person>& who = people());

}  // namespace data_mask_test
