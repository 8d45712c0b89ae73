/*
 * Converts decoded service product records into the page's ProductDetails and supplies the number
 * rules they need. product_from_moysklad chooses the first barcode, sale price, category and
 * images from each record. A price may arrive as an integer, a double or a text. A text goes
 * through parse_price_text, and any double goes through saturating_floor, so every amount ends as
 * a whole int64. Nothing here fails: data that cannot be used is simply left out of the result.
 */
#include "products/moysklad/conversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <variant>

#include "platform/text/ascii.h"
#include "platform/text/text.h"

namespace products::moysklad {
namespace {

// The decimal position of a number's leading non-zero digit (1 for 1.5, 0 for 0.5, -2 for
// 0.005e0), plus its exponent. Only its sign is needed: it tells an overflow from an underflow.
long long decimal_magnitude(std::string_view mantissa, std::string_view exponent) {
    // When there is no point, find returns npos, so the point is taken as sitting after the last
    // digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t lead = mantissa.find_first_not_of("0.");
    // Zero is never too large, whatever its exponent.
    if (lead == std::string_view::npos) return 0;
    // For "1.5", point is 1 and lead is 0, giving 1. For "0.005", point is 1 and lead is 4, giving
    // -(4-1-1) = -2.
    long long magnitude = lead < point ? static_cast<long long>(point - lead)
                                       : -static_cast<long long>(lead - point - 1);
    bool negative_exponent = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        negative_exponent = exponent[0] == '-';
        exponent.remove_prefix(1);
    }
    // Exponents past a billion all mean the same here; holding them there avoids overflow.
    long long exponent_value = 0;
    // The exponent text holds only ASCII digits once the sign is removed, because parse_price_text
    // has already checked it.
    for (char c : exponent)
        exponent_value = std::min(exponent_value * 10 + (c - '0'), 1'000'000'000LL);
    return magnitude + (negative_exponent ? -exponent_value : exponent_value);
}

// An integer passes through as it is. A double is floored, so 12.7 gives 12 and -0.5 gives -1. A
// text that does not parse gives no amount, so pick_sale_price moves on to the next price.
std::optional<std::int64_t> amount_of(const std::optional<MoySkladPriceValue>& value) {
    if (!value) return std::nullopt;
    struct Amount {
        std::optional<std::int64_t> operator()(std::int64_t integer) const { return integer; }
        std::optional<std::int64_t> operator()(double number) const {
            return saturating_floor(number);
        }
        std::optional<std::int64_t> operator()(const std::string& text) const {
            const auto number = parse_price_text(text);
            if (!number) return std::nullopt;
            return saturating_floor(*number);
        }
    };
    return std::visit(Amount{}, *value);
}

// The currency is the last path segment of the meta href, in upper case; "x/y/abc" gives "ABC". An
// href ending in "/" gives an empty code.
std::string currency_code(const std::optional<MoyMetaWrapper>& currency) {
    if (!currency) return "RUB";
    const std::string_view href = currency->meta.href;
    const std::size_t slash = href.rfind('/');
    return text::to_upper(slash == std::string_view::npos ? href : href.substr(slash + 1));
}

}  // namespace

std::optional<double> parse_price_text(std::string_view text) {
    std::string_view unsigned_text = text;
    bool negative = false;
    // The sign is removed first because from_chars does not accept a leading '+'. It is applied
    // again at the end.
    if (!unsigned_text.empty() && (unsigned_text[0] == '+' || unsigned_text[0] == '-')) {
        negative = unsigned_text[0] == '-';
        unsigned_text.remove_prefix(1);
    }
    const auto with_sign = [negative](double value) { return negative ? -value : value; };

    if (text::same_ignoring_ascii_case(unsigned_text, "inf") ||
        text::same_ignoring_ascii_case(unsigned_text, "infinity")) {
        return with_sign(std::numeric_limits<double>::infinity());
    }
    // A sign in front of nan has no effect: the result is always the plain quiet NaN.
    if (text::same_ignoring_ascii_case(unsigned_text, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }

    // The text is checked here so that from_chars, which reads less strictly, never sees hex or a
    // stray trailing character. This check needs at least one digit in the mantissa, so ".5" and
    // "5." pass but "." does not.
    std::size_t at = 0;
    std::size_t digits = 0;
    const auto skip_digits = [&] {
        std::size_t count = 0;
        while (at < unsigned_text.size() && text::is_ascii_digit(unsigned_text[at])) ++at, ++count;
        return count;
    };
    digits += skip_digits();
    if (at < unsigned_text.size() && unsigned_text[at] == '.') {
        ++at;
        digits += skip_digits();
    }
    if (digits == 0) return std::nullopt;
    const std::string_view mantissa = unsigned_text.substr(0, at);
    std::string_view exponent;
    if (at < unsigned_text.size() && (unsigned_text[at] == 'e' || unsigned_text[at] == 'E')) {
        const std::size_t exponent_start = ++at;
        if (at < unsigned_text.size() && (unsigned_text[at] == '+' || unsigned_text[at] == '-'))
            ++at;
        // An exponent marker must be followed by at least one digit; "1e" and "1e+" are rejected.
        if (skip_digits() == 0) return std::nullopt;
        exponent = unsigned_text.substr(exponent_start, at - exponent_start);
    }
    if (at != unsigned_text.size()) return std::nullopt;

    double value = 0;
    const auto [end, error] =
        std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
    // On out-of-range, from_chars leaves the value untouched, so the result is chosen from the
    // magnitude. "1e400" has magnitude 1+400, which is positive, so it gives infinity. "1e-400"
    // has magnitude 1-400, which is negative, so it gives 0.
    if (error == std::errc::result_out_of_range) {
        value = decimal_magnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity()
                                                          : 0.0;
    } else if (error != std::errc() || end != unsigned_text.data() + unsigned_text.size()) {
        return std::nullopt;
    }
    return with_sign(value);
}

// Infinity saturates to the int64 maximum, and negative infinity to the int64 minimum.
std::int64_t saturating_floor(double amount) {
    if (std::isnan(amount)) return 0;
    const double floored = std::floor(amount);
    // 2^63 is exactly representable; every double at or above it is out of range.
    if (floored >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // The test is strict because -2^63 is itself in range and converts exactly.
    if (floored < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(floored);
}

std::optional<std::string> pick_barcode(const MoySkladBarcode& entry) {
    static constexpr std::array keys = {
        &MoySkladBarcode::barcode, &MoySkladBarcode::ean13, &MoySkladBarcode::ean8,
        &MoySkladBarcode::gtin,    &MoySkladBarcode::upc,   &MoySkladBarcode::code128,
        &MoySkladBarcode::gs1m,
    };
    for (const auto key : keys) {
        const std::optional<std::string>& chosen = entry.*key;
        if (!chosen) continue;
        // The first present key decides, even when its text turns out empty.
        std::string cleaned = text::remove_white_space(*chosen);
        if (cleaned.empty()) return std::nullopt;
        return cleaned;
    }
    return std::nullopt;
}

// Prices are tried in order. A price whose value is missing or unreadable is skipped and does not
// end the search.
std::optional<Money> pick_sale_price(std::vector<MoySkladSalePrice> prices) {
    for (const MoySkladSalePrice& price : prices) {
        if (const auto amount = amount_of(price.value)) {
            return Money{currency_code(price.currency), *amount};
        }
    }
    return std::nullopt;
}

// The path name counts only when there is a folder. A folder without a path name gives
// "Uncategorized", and no folder gives no category even if a path name is present.
std::optional<std::string> category_from_folder(const std::optional<MoyMetaWrapper>& folder,
                                                std::optional<std::string> path_name) {
    if (!folder) return std::nullopt;
    if (path_name) return path_name;
    return "Uncategorized";
}

// The miniature's download link is preferred, then its href, then the tiny image, then the meta
// download link. The meta href is the last resort and is always present.
std::string pick_image_url(const MoySkladImage& image) {
    if (image.miniature) {
        if (image.miniature->downloadHref) return *image.miniature->downloadHref;
        if (image.miniature->href) return *image.miniature->href;
    }
    if (image.tiny && image.tiny->href) return *image.tiny->href;
    if (image.meta.downloadHref) return *image.meta.downloadHref;
    return image.meta.href;
}

ProductDetails product_from_moysklad(MoySkladProduct product) {
    ProductDetails details;
    ProductSummary& summary = details.summary;
    summary.id = std::move(product.id);
    summary.name = std::move(product.name);
    // The article takes priority over the code; when neither is present there is no SKU.
    summary.sku = product.article ? std::move(product.article) : std::move(product.code);

    // The first usable barcode becomes the summary barcode and every later one goes to
    // additionalBarcodes in order. Duplicates are kept.
    if (product.barcodes) {
        for (const MoySkladBarcode& entry : *product.barcodes) {
            auto barcode = pick_barcode(entry);
            if (!barcode) continue;
            if (!summary.barcode) {
                summary.barcode = std::move(barcode);
            } else {
                details.additionalBarcodes.push_back(std::move(*barcode));
            }
        }
    }

    if (product.salePrices) summary.price = pick_sale_price(std::move(*product.salePrices));
    summary.category = category_from_folder(product.productFolder, std::move(product.pathName));

    // Only the first image is marked primary, and the summary gets a copy of that first image.
    if (product.images) {
        const auto& rows = product.images->rows;
        details.images.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            details.images.push_back(ProductImage{pick_image_url(rows[i]), i == 0});
        }
    }
    if (!details.images.empty()) summary.primaryImage = details.images.front();

    details.description = std::move(product.description);
    return details;
}

// Each row is moved into the conversion, so the list is used up.
std::vector<ProductDetails> products_from_moysklad(ProductListResponse list) {
    std::vector<ProductDetails> products;
    products.reserve(list.rows.size());
    for (MoySkladProduct& row : list.rows)
        products.push_back(product_from_moysklad(std::move(row)));
    return products;
}

}  // namespace products::moysklad
