/*
 * Decodes one record, in object or array form, into raw memory through its field table.
 * read_record peeks at the first byte, refuses anything but "{" or "[", opens the compound, and
 * hands the contents to read_object_form or read_array_form. Both return faults from the record's
 * own rules unplaced, and finish_compound then checks the closing bracket and gives those faults
 * the position it leaves.
 */
#include "platform/json/record.h"

#include <algorithm>
#include <boost/container/small_vector.hpp>

namespace json {
namespace {

// For a shape named "struct Point" with 3 fields this gives "struct Point with 3 elements"; a
// single field gives "element".
std::string array_form_text(const RecordShape& shape) {
    const std::size_t count = shape.fields.size();
    return std::string(shape.name) + " with " + std::to_string(count) +
           (count == 1 ? " element" : " elements");
}

Status read_object_form(Reader& reader, const RecordShape& shape, void* record) {
    // On the stack for every record shape we have: one is read for each object of a reply.
    boost::container::small_vector<bool, 32> seen(shape.fields.size(), false);
    bool first = true;
    std::string key;
    while (true) {
        const auto more = reader.next_key(first, key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        const auto field = std::find_if(shape.fields.begin(), shape.fields.end(),
                                        [&](const Field& f) { return f.key == key; });
        // Unknown keys are not an error: their colon and value are consumed and discarded.
        if (field == shape.fields.end()) {
            if (auto colon = reader.read_colon(); !colon) return colon;
            if (auto skipped = reader.skip_value(); !skipped) return skipped;
            continue;
        }
        const auto index = static_cast<std::size_t>(field - shape.fields.begin());
        // The duplicate check comes before the value is read, so a key first given as null still
        // counts as given.
        if (seen[index]) return std::unexpected(Error::unplaced("duplicate field `" + key + "`"));
        seen[index] = true;
        if (auto colon = reader.read_colon(); !colon) return colon;
        if (auto read = field->read(reader, record); !read) return read;
    }
    // Only Required fields fail when absent, and only the first one in declared order is reported.
    // Optional and Defaulted fields keep whatever the member held on entry.
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (!seen[i] && shape.fields[i].presence == Presence::Required) {
            return std::unexpected(
                Error::unplaced("missing field `" + std::string(shape.fields[i].key) + "`"));
        }
    }
    return {};
}

Status read_array_form(Reader& reader, const RecordShape& shape, void* record) {
    bool first = true;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        const auto more = reader.next_element(first);
        if (!more) return std::unexpected(more.error());
        // The array ended before field i. Only a Defaulted field may be skipped; otherwise i is
        // the number of elements actually given, e.g. "invalid length 1, expected struct Point
        // with 3 elements".
        if (!*more) {
            if (shape.fields[i].presence == Presence::Defaulted) continue;
            return std::unexpected(Error::unplaced("invalid length " + std::to_string(i) +
                                                   ", expected " + array_form_text(shape)));
        }
        if (auto read = shape.fields[i].read(reader, record); !read) return read;
    }
    return {};
}

}  // namespace

Status read_record(Reader& reader, const RecordShape& shape, void* record) {
    const auto c = reader.peek_value();
    if (!c) return std::unexpected(c.error());
    // The type fault is raised before open, so a value of the wrong type never counts against the
    // depth limit.
    if (*c != '{' && *c != '[') return std::unexpected(reader.invalid_type(shape.name));
    if (auto opened = reader.open(); !opened) return opened;
    if (*c == '{')
        return reader.finish_compound(read_object_form(reader, shape, record), &Reader::end_object);
    return reader.finish_compound(read_array_form(reader, shape, record), &Reader::end_sequence);
}

}  // namespace json
