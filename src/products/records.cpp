/*
 * Writes product records as compact JSON by appending to out, with no spaces and keys in a fixed
 * order. An absent optional is written as null rather than left out, so every key appears in every
 * object. The per-record serialize methods call the helpers below and each other to nest
 * summaries, prices and images.
 */
#include "products/records.h"

#include "platform/json/writer.h"

namespace products {
namespace {

// An absent value is written as null, so the key always stays in the output.
void write_optional_string(const std::optional<std::string>& value, std::string& out) {
    if (value) {
        json::write_string(*value, out);
    } else {
        json::write_null(out);
    }
}

template <class Record>
void write_optional_record(const std::optional<Record>& value, std::string& out) {
    if (value) {
        value->serialize(out);
    } else {
        json::write_null(out);
    }
}

// Writes a comma before every item but the first, so three items give "[a,b,c]" and an empty
// vector gives "[]".
template <class Item, class WriteItem>
void write_array(const std::vector<Item>& items, std::string& out, WriteItem write_item) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ',';
        write_item(items[i], out);
    }
    out += ']';
}

}  // namespace

void Money::serialize(std::string& out) const {
    out += "{\"currency\":";
    json::write_string(currency, out);
    out += ",\"amountMinorUnits\":";
    // The amount is written as a JSON integer in minor units, for example 1999 for 19.99.
    json::write_int(amountMinorUnits, out);
    out += '}';
}

void ProductImage::serialize(std::string& out) const {
    out += "{\"url\":";
    json::write_string(url, out);
    out += ",\"isPrimary\":";
    json::write_bool(isPrimary, out);
    out += '}';
}

void ProductSummary::serialize(std::string& out) const {
    out += "{\"id\":";
    json::write_string(id, out);
    out += ",\"name\":";
    json::write_string(name, out);
    out += ",\"sku\":";
    write_optional_string(sku, out);
    out += ",\"barcode\":";
    write_optional_string(barcode, out);
    out += ",\"price\":";
    write_optional_record(price, out);
    out += ",\"category\":";
    write_optional_string(category, out);
    out += ",\"primaryImage\":";
    write_optional_record(primaryImage, out);
    out += '}';
}

// summary is nested as an object of its own and not flattened into this one. images and
// additionalBarcodes are always arrays, possibly empty.
void ProductDetails::serialize(std::string& out) const {
    out += "{\"summary\":";
    summary.serialize(out);
    out += ",\"description\":";
    write_optional_string(description, out);
    out += ",\"images\":";
    write_array(images, out, [](const ProductImage& image, std::string& o) { image.serialize(o); });
    out += ",\"additionalBarcodes\":";
    write_array(additionalBarcodes, out,
                [](const std::string& barcode, std::string& o) { json::write_string(barcode, o); });
    out += '}';
}

// Wraps the list in an array, so an empty list gives "[]".
void serialize(const std::vector<ProductDetails>& list, std::string& out) {
    write_array(list, out,
                [](const ProductDetails& record, std::string& o) { record.serialize(o); });
}

}  // namespace products
