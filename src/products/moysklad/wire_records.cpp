/*
 * Decodes a MoySklad product list reply into the records declared in the header. Each RecordTable
 * specialization pairs a record's members with the JSON keys they are read from, and the price
 * decoder settles the one amount that may arrive as a number or as text. parse_product_list is the
 * single entry point: it hands the whole body to json::decode and turns any failure into the
 * reader's error text.
 */
#include "products/moysklad/wire_records.h"

#include <array>
#include <limits>

#include "platform/json/record.h"

using namespace products::moysklad;

// A price amount is read whole first and then tried as Integer, Float and Text in turn.
template <>
struct json::Decoder<MoySkladPriceValue> {
    // Reads the amount as one whole value, then checks which kind of value the reader stored and
    // copies it into the matching variant alternative. Because the whole value is consumed first,
    // a mismatch never leaves the reader partway through the amount.
    static json::Status read(json::Reader& reader, MoySkladPriceValue& out) {
        auto value = reader.read_value();
        if (!value) return std::unexpected(std::move(value.error()));
        const auto& storage = value->storage();
        // A signed integer such as -150 or 12000 is kept exactly as the Integer alternative.
        if (const auto* n = std::get_if<std::int64_t>(&storage)) {
            out = *n;
        } else if (const auto* u = std::get_if<std::uint64_t>(&storage)) {
            // An unsigned value stays an Integer only while it fits in int64_t:
            // 9223372036854775807 is kept as it is, while 9223372036854775808 is one past the
            // limit and is stored as a double instead.
            if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                out = static_cast<std::int64_t>(*u);
            } else {
                out = static_cast<double>(*u);
            }
        } else if (const auto* x = std::get_if<double>(&storage)) {
            // A fractional amount such as 199.5 becomes the Float alternative.
            out = *x;
        } else if (const auto* s = std::get_if<std::string>(&storage)) {
            // A quoted amount such as "199.50" is kept as the text it arrived as; no number is
            // parsed out of it.
            out = *s;
        } else {
            // Any other kind of value the reader produced fails the whole decode. The error
            // carries only this message and no position.
            return std::unexpected(json::Error::unplaced(
                "data did not match any variant of untagged enum MoySkladPriceValue"));
        }
        // An empty Status means success, with out already assigned.
        return {};
    }
};

// The meta object inside a reply, read from the keys "href" and "downloadHref".
template <>
struct json::RecordTable<MoyMeta> {
    static constexpr std::string_view name = "struct MoyMeta";
    static constexpr std::array fields{
        json::field<&MoyMeta::href>("href"),
        json::field<&MoyMeta::downloadHref>("downloadHref"),
    };
};

template <>
struct json::RecordTable<MoyMetaWrapper> {
    static constexpr std::string_view name = "struct MoyMetaWrapper";
    static constexpr std::array fields{json::field<&MoyMetaWrapper::meta>("meta")};
};

// A sale price, whose "value" goes through the price decoder above and whose "currency" is a
// nested object holding a meta.
template <>
struct json::RecordTable<MoySkladSalePrice> {
    static constexpr std::string_view name = "struct MoySkladSalePrice";
    static constexpr std::array fields{
        json::field<&MoySkladSalePrice::value>("value"),
        json::field<&MoySkladSalePrice::currency>("currency"),
    };
};

// One barcode entry, with one member for each code format key it may carry.
template <>
struct json::RecordTable<MoySkladBarcode> {
    static constexpr std::string_view name = "struct MoySkladBarcode";
    static constexpr std::array fields{
        json::field<&MoySkladBarcode::barcode>("barcode"),
        json::field<&MoySkladBarcode::ean13>("ean13"),
        json::field<&MoySkladBarcode::ean8>("ean8"),
        json::field<&MoySkladBarcode::gtin>("gtin"),
        json::field<&MoySkladBarcode::upc>("upc"),
        json::field<&MoySkladBarcode::code128>("code128"),
        json::field<&MoySkladBarcode::gs1m>("gs1m"),
    };
};

template <>
struct json::RecordTable<MoySkladMiniature> {
    static constexpr std::string_view name = "struct MoySkladMiniature";
    static constexpr std::array fields{
        json::field<&MoySkladMiniature::href>("href"),
        json::field<&MoySkladMiniature::downloadHref>("downloadHref"),
    };
};

template <>
struct json::RecordTable<MoySkladTiny> {
    static constexpr std::string_view name = "struct MoySkladTiny";
    static constexpr std::array fields{json::field<&MoySkladTiny::href>("href")};
};

// An image, pairing its meta with the optional "miniature" and "tiny" objects.
template <>
struct json::RecordTable<MoySkladImage> {
    static constexpr std::string_view name = "struct MoySkladImage";
    static constexpr std::array fields{
        json::field<&MoySkladImage::meta>("meta"),
        json::field<&MoySkladImage::miniature>("miniature"),
        json::field<&MoySkladImage::tiny>("tiny"),
    };
};

template <>
struct json::RecordTable<MoySkladImageList> {
    static constexpr std::string_view name = "struct MoySkladImageList";
    static constexpr std::array fields{json::field<&MoySkladImageList::rows>("rows")};
};

// The product record. Each key is spelled exactly as its member, so renaming a member means
// changing its key string here too.
template <>
struct json::RecordTable<MoySkladProduct> {
    static constexpr std::string_view name = "struct MoySkladProduct";
    static constexpr std::array fields{
        json::field<&MoySkladProduct::id>("id"),
        json::field<&MoySkladProduct::name>("name"),
        json::field<&MoySkladProduct::article>("article"),
        json::field<&MoySkladProduct::code>("code"),
        json::field<&MoySkladProduct::description>("description"),
        json::field<&MoySkladProduct::pathName>("pathName"),
        json::field<&MoySkladProduct::salePrices>("salePrices"),
        json::field<&MoySkladProduct::barcodes>("barcodes"),
        json::field<&MoySkladProduct::productFolder>("productFolder"),
        json::field<&MoySkladProduct::images>("images"),
    };
};

// The top level of the reply. Only its "rows" array is mapped to a member.
template <>
struct json::RecordTable<ProductListResponse> {
    static constexpr std::string_view name = "struct ProductListResponse";
    static constexpr std::array fields{json::field<&ProductListResponse::rows>("rows")};
};

namespace products::moysklad {

std::expected<ProductListResponse, std::string> parse_product_list(std::string_view body) {
    auto decoded = json::decode<ProductListResponse>(body);
    // Only the error's text is passed on, so callers get a plain string and never the reader's
    // error object.
    if (!decoded) return std::unexpected(decoded.error().text());
    // Moves the decoded rows out rather than copying the whole product list.
    return std::move(*decoded);
}

}  // namespace products::moysklad
