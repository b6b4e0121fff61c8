/*
 * Applies a caller-supplied vet to everything a workbook carries over from the package it was read
 * from, and returns what was left out and why. Relationship sets are gathered from the workbook's
 * own list and from each readable relationships part, with each relationship's target vetted. The
 * remaining parts are inflated and vetted whole. Drops then spread through the relationships until
 * nothing more goes. The workbook's and the sheets' unmodelled elements are vetted by
 * ElementVetting against the Ids of removed relationships. Finally the sheet list is rebuilt,
 * changed relationships parts are rewritten and dropped parts are erased. The map `dropped`, keyed
 * by lower-case part name, is the state that every stage reads and extends.
 */
#include <xlsx/carried.hpp>

// Sections: reading what is carried; the parts and relationships; the
// elements of the workbook and its sheets; keep_vetted_content.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <libdeflate.h>
#include <pugixml.hpp>

#include <xlsx/detail/package.hpp>
#include <xlsx/detail/source.hpp>
#include <xlsx/detail/xml.hpp>

namespace xlsx {

namespace {

using namespace detail;
using Kind = CarriedItem::Kind;
using Why = LeftOutItem::Why;

// --- reading what is carried --------------------------------------------------------

std::string lower(std::string_view text) {
    // Only ASCII letters are folded and other bytes are copied as they are, so part names compare
    // case-insensitively in ASCII only.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The part's bytes as a reader would see them; nothing when they do not inflate.
std::optional<std::string> inflated(const Part& part) {
    // A part without a stored entry already holds its plain bytes, for example a relationships
    // part rewritten below.
    if (!part.stored) return part.bytes;
    const StoredEntry& entry = *part.stored;
    std::string compressed = entry.data;
    for (const auto& piece : entry.pieces) compressed += piece;
    // Method 0 is the ZIP "stored" method; any other method is inflated as raw deflate.
    if (entry.method == 0) return compressed;
    // The buffer has exactly the recorded uncompressed size: longer data fails the call, and
    // shorter data is caught by the `actual` check below.
    std::string out(entry.size, '\0');
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return std::nullopt;
    std::size_t actual = 0;
    const auto result = libdeflate_deflate_decompress(inflater, compressed.data(), compressed.size(), out.data(),
                                                      out.size(), &actual);
    // The decompressor is freed before the result is checked, so a failure does not leak it.
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS || actual != entry.size) return std::nullopt;
    return out;
}

std::string printed(const pugi::xml_node& node) {
    std::ostringstream out;
    // format_raw adds no indentation or newlines, so the node comes back as it would sit inline in
    // its parent.
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// --- the parts and relationships --------------------------------------------------------

struct Rel {
    Relationship rel;
    // Lets a relationship be matched against the keys of `dropped` without resolving its target
    // again.
    std::string resolved;  // lower-case part name; empty for an external target
    // A removed relationship is skipped when the list is written back, and its Id is passed to
    // element vetting.
    bool removed = false;
};

// One part's relationships: a part among the kept ones, or the workbook's own.
struct RelSet {
    std::string source_part;  // the part they belong to; "" for the package
    std::string sheet;        // the sheet that part is, if it is one
    std::optional<std::size_t> part_index;  // in WorkbookSource::parts; none for the workbook's
    std::vector<Rel> rels;
    // Set when any relationship is removed, meaning the owner's list must be written back.
    bool changed = false;
};

std::vector<Rel> rels_of(std::string_view source_part, const std::vector<Relationship>& list) {
    std::vector<Rel> out;
    for (const auto& r : list) {
        Rel rel{r, {}, false};
        // An external target, or one that does not resolve, keeps `resolved` empty, so it never
        // matches a dropped part and never drops its owner.
        if (r.target_mode != "External")
            if (auto part = resolve_part_name(source_part, r.target)) rel.resolved = lower(*part);
        out.push_back(std::move(rel));
    }
    return out;
}

std::optional<std::vector<Relationship>> parse_relationships(std::string_view xml) {
    pugi::xml_document doc;
    // A parse failure yields nothing, and the caller treats that part as unreadable.
    if (!doc.load_buffer(xml.data(), xml.size())) return std::nullopt;
    std::vector<Relationship> out;
    for (pugi::xml_node n : doc.document_element().children()) {
        // Matching on the local name accepts prefixed elements; other kinds of element are
        // ignored.
        if (local_name(n.name()) != "Relationship") continue;
        // A missing attribute reads as an empty string in pugixml, so an absent TargetMode stays
        // empty.
        out.push_back({n.attribute("Id").value(), n.attribute("Type").value(), n.attribute("Target").value(),
                       n.attribute("TargetMode").value()});
    }
    return out;
}

std::string relationships_part(const std::vector<Rel>& rels) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Relationships");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
    for (const auto& r : rels) {
        // Kept relationships keep their original Ids and order, so references from elements still
        // resolve.
        if (r.removed) continue;
        pugi::xml_node n = root.append_child("Relationship");
        n.append_attribute("Id") = r.rel.id.c_str();
        n.append_attribute("Type") = r.rel.type.c_str();
        n.append_attribute("Target") = r.rel.target.c_str();
        if (!r.rel.target_mode.empty()) n.append_attribute("TargetMode") = r.rel.target_mode.c_str();
    }
    // The declaration is prepended because printing the root node alone leaves it out.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + printed(root);
}

// --- the elements of the workbook and its sheets ------------------------------------------

// Whether an attribute of the node or below names one of the relationships
// (r:id, r:embed, ...: attributes with a prefix).
bool names_relationship(const pugi::xml_node& node, const std::set<std::string>& ids) {
    for (pugi::xml_attribute a : node.attributes())
        if (std::string_view(a.name()).find(':') != std::string_view::npos && ids.contains(a.value())) return true;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && names_relationship(child, ids)) return true;
    return false;
}

// Holds references to the vet, the removed Ids and the left-out list, so it is used only as a
// temporary while those are alive.
struct ElementVetting {
    const CarriedVet& vet;
    Kind kind;
    std::string sheet;
    const std::set<std::string>& removed_ids;
    std::vector<LeftOutItem>& left_out;

    // Returns the vet's reason when the item is refused, or nothing when it is accepted.
    std::optional<std::string> refusal(std::string_view name, std::string_view xml) const {
        return vet(CarriedItem{kind, name, sheet, xml});
    }
    void leave_out(std::string name, Why why, std::string reason) const {
        left_out.push_back({kind, std::move(name), sheet, why, std::move(reason)});
    }

    // The element as it may be kept, or nothing when it goes whole.
    std::optional<std::string> vetted(const XmlChild& child) const {
        // A plain substring test on the raw text: any textual occurrence of an Id counts, which
        // only sends the element down the slower parsed path below.
        const bool names_removed = !removed_ids.empty() && [&] {
            for (const auto& id : removed_ids)
                if (child.xml.find(id) != std::string::npos) return true;
            return false;
        }();
        std::optional<std::string> refused;
        // An element that names no removed Id and is accepted whole is kept byte for byte.
        if (!names_removed) {
            refused = refusal(child.local_name, child.xml);
            if (!refused) return child.xml;
        }
        pugi::xml_document doc;
        // parse_ws_pcdata keeps whitespace-only text, so a reprinted element keeps it. An element
        // that will not parse goes, with an empty reason when it was never refused.
        if (!doc.load_buffer(child.xml.data(), child.xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
            leave_out(child.local_name, Why::Refused, refused.value_or(""));
            return std::nullopt;
        }
        pugi::xml_node root = doc.document_element();
        // A leaf element cannot be split, so it is kept only if it is accepted and no prefixed
        // attribute names a removed Id. Otherwise the loop below keeps nothing, and the element
        // goes.
        if (!root.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
            if (!refused) refused = refusal(child.local_name, child.xml);
            if (!refused && !names_relationship(root, removed_ids)) return child.xml;
        }
        for (pugi::xml_attribute a : root.attributes())
            if (std::string_view(a.name()).find(':') != std::string_view::npos && removed_ids.contains(a.value())) {
                // The element itself named what is gone (a legacyDrawing, a drawing).
                leave_out(child.local_name, Why::Depends, a.value());
                return std::nullopt;
            }
        // Tried child by child: only what is refused goes.
        const std::string child_name = child.local_name + "/";
        std::size_t kept = 0;
        for (pugi::xml_node n = root.first_child(); n;) {
            // The next sibling is taken first because removing `n` detaches it from the sibling
            // chain.
            pugi::xml_node next = n.next_sibling();
            // Text and comment nodes stay and are not counted as kept children.
            if (n.type() == pugi::node_element) {
                const std::string name = child_name + std::string(local_name(n.name()));
                // A child naming a removed relationship goes without an entry of its own; only the
                // relationship was recorded.
                if (names_relationship(n, removed_ids)) {
                    root.remove_child(n);
                } else if (auto why = refusal(name, printed(n))) {
                    leave_out(name, Why::Refused, *why);
                    root.remove_child(n);
                } else {
                    ++kept;
                }
            }
            n = next;
        }
        // With no element child left the whole element goes, and it is recorded only when it was
        // refused whole. One emptied solely by removed Ids adds no entry here.
        if (kept == 0) {
            if (refused) leave_out(child.local_name, Why::Refused, *refused);
            return std::nullopt;
        }
        // For example, 5 children with 2 removed set count="3".
        if (pugi::xml_attribute count = root.attribute("count")) count.set_value(static_cast<unsigned long long>(kept));
        std::string xml = printed(root);
        // The trimmed element is vetted again whole, since its content is no longer what was
        // vetted before.
        if (auto still = refusal(child.local_name, xml)) {
            leave_out(child.local_name, Why::Refused, *still);
            return std::nullopt;
        }
        return xml;
    }

    // Vets the unmodelled children (modelled ones have no bytes and stay).
    void filter(std::vector<XmlChild>& children, std::initializer_list<std::string_view> written) const {
        std::vector<XmlChild> kept;
        for (auto& child : children) {
            // Modelled children have empty xml, and names in `written` are produced by the writer,
            // so neither is vetted.
            if (child.xml.empty() || std::find(written.begin(), written.end(), child.local_name) != written.end()) {
                kept.push_back(std::move(child));
            } else if (auto xml = vetted(child)) {
                child.xml = std::move(*xml);
                kept.push_back(std::move(child));
            }
        }
        // Survivors keep their original order.
        children = std::move(kept);
    }
};

}  // namespace

std::vector<LeftOutItem> keep_vetted_content(Workbook& book, const CarriedVet& vet) {
    std::vector<LeftOutItem> left_out;
    WorkbookSource* source = WorkbookAccess::source(book).get();
    // A workbook not read from a package carries nothing, so the list is empty.
    if (!source) return left_out;
    auto& sheets = WorkbookAccess::sheets(book);

    // Which part each set of relationships belongs to: the kept parts, the sheets, the workbook, the package.
    std::map<std::string, std::pair<std::string, std::string>> owner_of_rels;  // rels part -> part, sheet
    // The package's own relationships are keyed under the empty part name.
    owner_of_rels[lower(rels_part_name(""))] = {"", ""};
    for (const auto& part : source->parts) owner_of_rels[lower(rels_part_name(part.name))] = {part.name, ""};
    // Sheet entries come after the parts, so a sheet's relationships part gets the sheet's name,
    // which overwrites the empty one.
    for (const auto& sheet : sheets)
        if (const auto& s = SheetAccess::source(*sheet))
            owner_of_rels[lower(rels_part_name(s->part_name))] = {s->part_name, sheet->name()};

    std::vector<RelSet> rel_sets;
    // The workbook's relationships are already parsed in the source, so this set has no part
    // index.
    rel_sets.push_back({source->workbook_part, "", std::nullopt, rels_of(source->workbook_part, source->workbook_rels)});
    std::map<std::string, Why> dropped;  // lower-case part name
    for (std::size_t i = 0; i < source->parts.size(); ++i) {
        auto owner = owner_of_rels.find(lower(source->parts[i].name));
        // Only parts that are relationships parts of a known owner are read as relationship lists;
        // every other part is vetted as a part below.
        if (owner == owner_of_rels.end()) continue;
        auto bytes = inflated(source->parts[i]);
        auto list = bytes ? parse_relationships(*bytes) : std::nullopt;
        // Unreadable relationships would be written back unvetted.
        if (!list) {
            // Unreadable relationships would be written back unvetted.
            dropped[lower(source->parts[i].name)] = Why::Unreadable;
            left_out.push_back({Kind::Part, source->parts[i].name, owner->second.second, Why::Unreadable, {}});
            continue;
        }
        rel_sets.push_back({owner->second.first, owner->second.second, i, rels_of(owner->second.first, *list)});
    }
    // The sheet a part belongs to: the one whose relationships point at it.
    std::map<std::string, std::string> sheet_of_part;
    for (const auto& set : rel_sets)
        if (!set.sheet.empty())
            for (const auto& r : set.rels)
                if (!r.resolved.empty()) sheet_of_part.emplace(r.resolved, set.sheet);
    auto sheet_of = [&](std::string_view part) -> std::string_view {
        auto found = sheet_of_part.find(lower(part));
        return found == sheet_of_part.end() ? std::string_view() : found->second;
    };

    // Each relationship is vetted by its target, under the name of the part that owns it.
    for (auto& set : rel_sets)
        for (auto& r : set.rels)
            if (auto why = vet(CarriedItem{Kind::Relationship, set.source_part, set.sheet, r.rel.target})) {
                r.removed = set.changed = true;
                left_out.push_back({Kind::Relationship, set.source_part, set.sheet, Why::Refused, *why});
            }
    // Parsed relationships parts are not vetted as parts, since their content was just vetted
    // relationship by relationship.
    std::set<std::string> rels_parts;
    for (const auto& set : rel_sets)
        if (set.part_index) rels_parts.insert(lower(source->parts[*set.part_index].name));
    for (const auto& part : source->parts) {
        const std::string name = lower(part.name);
        // The content-types part is always kept and never vetted.
        if (name == "[content_types].xml" || rels_parts.contains(name) || dropped.contains(name)) continue;
        auto bytes = inflated(part);
        if (!bytes) {
            dropped[name] = Why::Unreadable;
            left_out.push_back({Kind::Part, part.name, std::string(sheet_of(part.name)), Why::Unreadable, {}});
        } else if (auto why = vet(CarriedItem{Kind::Part, part.name, sheet_of(part.name), *bytes})) {
            dropped[name] = Why::Refused;
            left_out.push_back({Kind::Part, part.name, std::string(sheet_of(part.name)), Why::Refused, *why});
        }
    }

    // What pointed at a part left out goes too, until nothing more does. The
    // workbook, its sheets and the package lose only the relationship.
    std::set<std::string> whole_parts{lower(source->workbook_part), ""};
    for (const auto& sheet : sheets)
        if (const auto& s = SheetAccess::source(*sheet); s && s->worksheet) whole_parts.insert(lower(s->part_name));
    // Example: part A is refused; drawing D's relationships point at A, so D goes; a sheet's
    // relationships point at D, so the sheet loses that relationship and stays.
    for (bool more = true; more;) {
        more = false;
        for (auto& set : rel_sets) {
            const std::string owner = lower(set.source_part);
            // The relationships part of a dropped owner goes with it, without an entry of its own.
            if (set.part_index && dropped.contains(owner)) {
                dropped.emplace(lower(source->parts[*set.part_index].name), Why::Depends);
                continue;
            }
            std::string lost;
            for (auto& r : set.rels) {
                if (!r.removed && !r.resolved.empty() && dropped.contains(r.resolved)) r.removed = set.changed = true;
                // An external target may hold what the vet refused: only part names are named.
                if (r.removed && lost.empty()) lost = r.resolved;
            }
            // `changed` is also set by refusals in the vetting step, so a non-whole part with a
            // refused relationship is dropped here too.
            if (set.changed && !whole_parts.contains(owner) && !dropped.contains(owner)) {
                dropped.emplace(owner, Why::Depends);
                left_out.push_back({Kind::Part, set.source_part, std::string(sheet_of(set.source_part)), Why::Depends,
                                    lost});
                more = true;
            }
        }
    }

    // The workbook's and the sheets' own elements.
    auto removed_ids = [&](std::string_view part) {
        std::set<std::string> ids;
        for (const auto& set : rel_sets)
            if (lower(set.source_part) == lower(part))
                for (const auto& r : set.rels)
                    if (r.removed) ids.insert(r.rel.id);
        return ids;
    };
    const auto workbook_removed = removed_ids(source->workbook_part);
    // The workbook's "sheets" element is written from the model and is not vetted.
    ElementVetting{vet, Kind::WorkbookElement, "", workbook_removed, left_out}.filter(
        source->workbook_split.children, {"sheets"});
    std::vector<std::unique_ptr<Worksheet>> kept_sheets;
    for (auto& sheet : sheets) {
        auto& s = SheetAccess::source(*sheet);
        // A sheet that has no parsed worksheet and whose part was dropped leaves the workbook.
        if (s && !s->worksheet && dropped.contains(lower(s->part_name))) continue;
        if (s && s->worksheet) {
            // Written from its cells from now on; the part as read is let go.
            SheetAccess::touch(*sheet);
            // The vetted elements go into a copy that then replaces the sheet's source, rather
            // than being changed in the source as read.
            auto vetted = std::make_shared<SheetSource>(*s);
            const auto ids = removed_ids(s->part_name);
            ElementVetting{vet, Kind::SheetElement, sheet->name(), ids, left_out}.filter(vetted->split.children, {});
            s = std::move(vetted);
        }
        // Every kept sheet is marked modified, so it is written out again.
        SheetAccess::modified(*sheet) = true;
        kept_sheets.push_back(std::move(sheet));
    }
    // A workbook needs at least one sheet, so if every sheet went an empty "Sheet1" takes their
    // place.
    if (kept_sheets.empty()) kept_sheets.push_back(std::make_unique<Worksheet>("Sheet1"));
    sheets = std::move(kept_sheets);

    // The package without what was left out.
    for (const auto& set : rel_sets) {
        if (!set.changed) continue;
        // The workbook's relationship list is replaced in the source itself, without the removed
        // ones.
        if (!set.part_index) {
            std::vector<Relationship> kept;
            for (const auto& r : set.rels)
                if (!r.removed) kept.push_back(r.rel);
            source->workbook_rels = std::move(kept);
        } else if (!dropped.contains(lower(source->parts[*set.part_index].name))) {
            Part& part = source->parts[*set.part_index];
            // Resetting the stored entry makes inflated() return the rewritten bytes rather than
            // the old compressed data.
            part.stored.reset();
            part.bytes = relationships_part(set.rels);
        }
    }
    // Erasing happens only after the part indices in rel_sets were last used, since erasing shifts
    // the indices.
    std::erase_if(source->parts, [&](const Part& part) { return dropped.contains(lower(part.name)); });
    WorkbookAccess::structure_modified(book) = true;
    return left_out;
}

}  // namespace xlsx
