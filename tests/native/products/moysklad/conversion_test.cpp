/*
 * Checks how product_from_moysklad turns a MoySklad product record into ProductDetails, and the
 * helpers that decide each field: pick_barcode, pick_sale_price with saturating_floor,
 * category_from_folder and pick_image_url. Builders such as bare_product, sale_price and
 * image_with_meta make records with only the members a case needs, so every other optional stays
 * absent. Parameterised suites pair single inputs with their expected values, including edge cases
 * of text parsing, flooring and Unicode case mapping. Plain tests then check a whole conversion,
 * including the order of barcodes and images and which of them becomes the summary's primary
 * value.
 */
#include "products/moysklad/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "case_printing.h"

namespace {

using support::PrintTo;

using namespace products;
using namespace products::moysklad;

// These limits of std::int64_t are the values that out-of-range amounts are expected to saturate
// to.
constexpr std::int64_t max_amount = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min_amount = std::numeric_limits<std::int64_t>::min();

// Sets only id and name. The first test shows this maps to a ProductDetails whose other fields all
// keep their defaults.
MoySkladProduct bare_product() {
    MoySkladProduct product;
    product.id = "p-1";
    product.name = "Молоко";
    return product;
}

// A nullopt value makes a price with no amount. A given href becomes the currency's meta with no
// download href. Without one, the currency stays absent, which the Currency cases show is read as
// RUB.
MoySkladSalePrice sale_price(std::optional<MoySkladPriceValue> value,
                             std::optional<std::string> currency_href = std::nullopt) {
    MoySkladSalePrice price{std::move(value), std::nullopt};
    if (currency_href) price.currency = MoyMetaWrapper{MoyMeta{*currency_href, std::nullopt}};
    return price;
}

// Only the meta href is set and both miniature and tiny are empty, so pick_image_url falls through
// to the meta href.
MoySkladImage image_with_meta(std::string href) {
    return MoySkladImage{MoyMeta{href, {}}, {}, {}};
}

// A default record with no id or name still converts, giving empty strings rather than a failure.
TEST(ProductFromMoySklad, OnlyIdAndNameLeaveEverythingElseAbsent) {
    ProductDetails expected;
    expected.summary.id = "p-1";
    expected.summary.name = "Молоко";
    EXPECT_EQ(product_from_moysklad(bare_product()), expected);

    MoySkladProduct empty;
    const ProductDetails converted = product_from_moysklad(empty);
    EXPECT_EQ(converted.summary.id, "");
    EXPECT_EQ(converted.summary.name, "");
}

// The printer shows only article and code, the two inputs of a case.
struct SkuCase {
    std::optional<std::string> article;
    std::optional<std::string> code;
    std::optional<std::string> sku;
    friend void PrintTo(const SkuCase& c, std::ostream* os) {
        *os << testing::PrintToString(c.article) << " / " << testing::PrintToString(c.code);
    }
};

class Sku : public testing::TestWithParam<SkuCase> {};

// The article wins whenever it is present, even if it is "" or padded as " X ", and it is kept as
// given. The code is used only when the article is absent.
TEST_P(Sku, ArticleBeforeCode) {
    MoySkladProduct product = bare_product();
    product.article = GetParam().article;
    product.code = GetParam().code;
    EXPECT_EQ(product_from_moysklad(std::move(product)).summary.sku, GetParam().sku);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sku,
                         testing::Values(SkuCase{"", "A-7", ""},
                                         SkuCase{std::nullopt, "A-7", "A-7"},
                                         SkuCase{std::nullopt, std::nullopt, std::nullopt},
                                         SkuCase{" X ", "A-7", " X "}));

// Traced: spaced has its whitespace removed and yields code. empty_barcode_wins picks its barcode
// "" over ean13 "123", and the empty result is dropped. only_space becomes "" and is dropped, and
// the empty entry yields nothing. plain yields code. The first surviving value becomes the summary
// barcode, and the rest, here the duplicate, go to additionalBarcodes.
TEST(ProductFromMoySklad, BarcodeListKeepsOrderAndDuplicates) {
    const std::string code = "4600000000017";
    MoySkladProduct product = bare_product();
    MoySkladBarcode spaced;
    spaced.ean13 = "46000  00000017";
    MoySkladBarcode empty_barcode_wins;
    empty_barcode_wins.barcode = "";
    empty_barcode_wins.ean13 = "123";
    MoySkladBarcode only_space;
    only_space.gtin = " ";
    MoySkladBarcode plain;
    plain.upc = code;
    product.barcodes = {spaced, empty_barcode_wins, only_space, MoySkladBarcode{}, plain};

    const ProductDetails converted = product_from_moysklad(std::move(product));
    EXPECT_EQ(converted.summary.barcode, code);
    EXPECT_EQ(converted.additionalBarcodes, std::vector<std::string>{code});
}

// A no-break space counts as whitespace, so removing it leaves an empty text, which counts as no
// barcode.
TEST(ProductFromMoySklad, NoUsableBarcodeGivesNone) {
    MoySkladProduct product = bare_product();
    MoySkladBarcode only_space;
    only_space.barcode = "\u00A0";
    product.barcodes = {only_space};
    const ProductDetails converted = product_from_moysklad(std::move(product));
    EXPECT_EQ(converted.summary.barcode, std::nullopt);
    EXPECT_TRUE(converted.additionalBarcodes.empty());
}

struct BarcodeCase {
    const char* name;
    MoySkladBarcode entry;
    std::optional<std::string> expected;
};

// Takes a pointer to one optional member of MoySkladBarcode, so a case can set exactly one key and
// leave the others absent.
MoySkladBarcode entry_with(std::optional<std::string> MoySkladBarcode::* key, std::string value) {
    MoySkladBarcode entry;
    entry.*key = std::move(value);
    return entry;
}

class PickBarcode : public testing::TestWithParam<BarcodeCase> {};

// Which key is used depends on whether it is present, not on its content. Whitespace is then
// removed from the chosen text, and an empty result gives nullopt.
TEST_P(PickBarcode, FirstPresentKeyWithWhiteSpaceRemoved) {
    EXPECT_EQ(pick_barcode(GetParam().entry), GetParam().expected);
}

MoySkladBarcode ean8_and_gtin() {
    MoySkladBarcode entry;
    entry.ean8 = "8";
    entry.gtin = "g";
    return entry;
}

// gs1m is the only key, and it is present but empty, so the result is none.
MoySkladBarcode empty_gs1m_after_nothing() {
    MoySkladBarcode entry;
    entry.gs1m = "";
    return entry;
}

// Each key is tried alone, and Ean8BeforeGtin shows one step of the order. Whitespace removal
// covers no-break space, CR, LF and U+3000 anywhere in the text. A hyphen and U+200B are kept, as
// U+200B is not whitespace, and letter case is never changed, so "Ab c" gives "Abc".
INSTANTIATE_TEST_SUITE_P(
    Cases, PickBarcode,
    testing::Values(
        BarcodeCase{"NoKeys", MoySkladBarcode{}, std::nullopt},
        BarcodeCase{"Barcode", entry_with(&MoySkladBarcode::barcode, "b"), "b"},
        BarcodeCase{"Ean13", entry_with(&MoySkladBarcode::ean13, "e13"), "e13"},
        BarcodeCase{"Ean8", entry_with(&MoySkladBarcode::ean8, "e8"), "e8"},
        BarcodeCase{"Gtin", entry_with(&MoySkladBarcode::gtin, "g"), "g"},
        BarcodeCase{"Upc", entry_with(&MoySkladBarcode::upc, "u"), "u"},
        BarcodeCase{"Code128", entry_with(&MoySkladBarcode::code128, "c"), "c"},
        BarcodeCase{"Gs1m", entry_with(&MoySkladBarcode::gs1m, "gs"), "gs"},
        BarcodeCase{"Ean8BeforeGtin", ean8_and_gtin(), "8"},
        BarcodeCase{"EmptyText", empty_gs1m_after_nothing(), std::nullopt},
        BarcodeCase{"NoBreakSpace", entry_with(&MoySkladBarcode::barcode, "46\u00A000"), "4600"},
        BarcodeCase{"LineFeed", entry_with(&MoySkladBarcode::barcode, "46\n00\r\n"), "4600"},
        BarcodeCase{"IdeographicSpace", entry_with(&MoySkladBarcode::barcode, "\u300046"), "46"},
        BarcodeCase{"HyphenKept", entry_with(&MoySkladBarcode::barcode, "46-00"), "46-00"},
        BarcodeCase{"ZeroWidthKept", entry_with(&MoySkladBarcode::barcode, "4\u200B6"), "4\u200B6"},
        BarcodeCase{"CaseKept", entry_with(&MoySkladBarcode::code128, "Ab c"), "Abc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Traced: the first price has no amount and is skipped, even though it has a currency. "12,50"
// does not parse because of the comma, so it is skipped too. 1999.99 floors to 1999, and the
// href's last segment "ab1c" is upper-cased to "AB1C".
TEST(PickSalePrice, FirstPriceWithAnAmountAndItsCurrency) {
    const auto money = pick_sale_price(
        {sale_price(std::nullopt, "https://x/entity/currency/zzz"), sale_price("12,50"),
         sale_price(1999.99, "https://api.moysklad.ru/api/remap/1.2/entity/currency/ab1c")});
    EXPECT_EQ(money, (Money{"AB1C", 1999}));
}

// With no prices, or none whose amount can be read, there is no Money at all, even when a currency
// is given.
TEST(PickSalePrice, NoAmountGivesNoPrice) {
    EXPECT_EQ(pick_sale_price({}), std::nullopt);
    EXPECT_EQ(pick_sale_price({sale_price(std::nullopt), sale_price("1,5", "x/usd")}),
              std::nullopt);
}

// value may be an integer, a double or text. All three go through the same flooring and clamping.
struct AmountCase {
    const char* name;
    MoySkladPriceValue value;
    std::int64_t amount;
};

class Amount : public testing::TestWithParam<AmountCase> {};

// No currency href is given, so each result is in RUB.
TEST_P(Amount, FlooredAndSaturated) {
    EXPECT_EQ(pick_sale_price({sale_price(GetParam().value)}), (Money{"RUB", GetParam().amount}));
}

// Integers pass through unchanged, even at the limits. Doubles and text are floored toward
// negative infinity, so -0.5 gives -1, and ±1e19 clamps to the limits.
INSTANTIATE_TEST_SUITE_P(Cases, Amount,
                         testing::Values(AmountCase{"Integer", std::int64_t{1500}, 1500},
                                         AmountCase{"IntegerMax", max_amount, max_amount},
                                         AmountCase{"IntegerMin", min_amount, min_amount},
                                         AmountCase{"NegativeHalf", -0.5, -1},
                                         AmountCase{"Float", 1999.99, 1999},
                                         AmountCase{"FloatAboveRange", 1e19, max_amount},
                                         AmountCase{"FloatBelowRange", -1e19, min_amount},
                                         AmountCase{"TextNegativeHalf", std::string("-0.5"), -1},
                                         AmountCase{"Text", std::string("1500"), 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PriceTextCase {
    std::string text;
    std::optional<std::int64_t> amount;
    static constexpr auto key = &PriceTextCase::text;
};

class PriceText : public testing::TestWithParam<PriceTextCase> {};

// A text that gives no amount lets the walk go on to the next sale price.
TEST_P(PriceText, ReadLikeAFloatThenFloored) {
    // The second price is the fallback, worth 42 RUB. An EUR result proves the text was read; 42
    // RUB proves it was refused and the walk went on.
    const auto money =
        pick_sale_price({sale_price(GetParam().text, "c/eur"), sale_price(std::int64_t{42})});
    const Money expected = GetParam().amount ? Money{"EUR", *GetParam().amount} : Money{"RUB", 42};
    EXPECT_EQ(money, expected);
}

// Accepted text has an optional sign, digits with an optional point (at least one digit), and an
// optional exponent with its own sign. inf, infinity and nan are accepted in any case. Overflow
// saturates, and underflow gives 0. "-1e-310" is still a nonzero negative value, so it floors to
// -1, while "-1e-400" becomes -0, which gives 0. NaN gives 0. Outer spaces, commas, underscores,
// hex, a lone sign or point, a bare exponent, trailing text, "nan(1)" and non-ASCII digits are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriceText,
    testing::Values(PriceTextCase{"1500", 1500}, PriceTextCase{"1.5e3", 1500},
                    PriceTextCase{".5", 0}, PriceTextCase{"5.", 5}, PriceTextCase{"+7", 7},
                    PriceTextCase{"-7", -7}, PriceTextCase{"1E2", 100}, PriceTextCase{"1e+2", 100},
                    PriceTextCase{"25e-1", 2}, PriceTextCase{"1.e1", 10}, PriceTextCase{"007", 7},
                    PriceTextCase{"-0.5", -1}, PriceTextCase{"1e400", max_amount},
                    PriceTextCase{"-1e400", min_amount},
                    PriceTextCase{"1e99999999999999999999", max_amount},
                    PriceTextCase{"0e999999", 0}, PriceTextCase{"1e-400", 0},
                    PriceTextCase{"-1e-400", 0}, PriceTextCase{"-1e-310", -1},
                    PriceTextCase{"1e-99999999999999999999", 0}, PriceTextCase{"0.000e-5000", 0},
                    PriceTextCase{"inf", max_amount}, PriceTextCase{"-inf", min_amount},
                    PriceTextCase{"+Infinity", max_amount}, PriceTextCase{"-iNfInItY", min_amount},
                    PriceTextCase{"NaN", 0}, PriceTextCase{"-nan", 0},
                    PriceTextCase{" 12", std::nullopt}, PriceTextCase{"12 ", std::nullopt},
                    PriceTextCase{"1,5", std::nullopt}, PriceTextCase{"12,50", std::nullopt},
                    PriceTextCase{"1_000", std::nullopt}, PriceTextCase{"0x10", std::nullopt},
                    PriceTextCase{"", std::nullopt}, PriceTextCase{".", std::nullopt},
                    PriceTextCase{"+", std::nullopt}, PriceTextCase{"-.", std::nullopt},
                    PriceTextCase{"e5", std::nullopt}, PriceTextCase{".e5", std::nullopt},
                    PriceTextCase{"1e", std::nullopt}, PriceTextCase{"1e+", std::nullopt},
                    PriceTextCase{"1.2.3", std::nullopt}, PriceTextCase{"--1", std::nullopt},
                    PriceTextCase{"+-1", std::nullopt}, PriceTextCase{"infi", std::nullopt},
                    PriceTextCase{"nan(1)", std::nullopt}, PriceTextCase{"in", std::nullopt},
                    PriceTextCase{"1e5x", std::nullopt}, PriceTextCase{"inf ", std::nullopt},
                    PriceTextCase{"\u0661", std::nullopt}, PriceTextCase{"1e1.5", std::nullopt}));

struct FloorCase {
    double value;
    std::int64_t expected;
    static constexpr auto key = &FloorCase::value;
};

class SaturatingFloor : public testing::TestWithParam<FloorCase> {};

TEST_P(SaturatingFloor, ClampsToTheSigned64BitRange) {
    EXPECT_EQ(saturating_floor(GetParam().value), GetParam().expected);
}

// 9223372036854774784 is the largest double below 2^63, so it converts exactly. 2^63 is one past
// the int64 maximum and clamps to it. -2^63 is exactly the int64 minimum. -9223372036854777856 is
// the next double below that and clamps. NaN and -0.0 both give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaturatingFloor,
    testing::Values(FloorCase{std::nan(""), 0}, FloorCase{0.0, 0}, FloorCase{-0.0, 0},
                    FloorCase{-0.5, -1}, FloorCase{0.99, 0}, FloorCase{-1e-310, -1},
                    FloorCase{9223372036854774784.0, 9223372036854774784},
                    FloorCase{9223372036854775808.0, max_amount},
                    FloorCase{-9223372036854775808.0, min_amount},
                    FloorCase{-9223372036854777856.0, min_amount},
                    FloorCase{std::numeric_limits<double>::infinity(), max_amount},
                    FloorCase{-std::numeric_limits<double>::infinity(), min_amount}));

struct CurrencyCase {
    std::optional<std::string> href;
    std::string currency;
    static constexpr auto key = &CurrencyCase::href;
};

class Currency : public testing::TestWithParam<CurrencyCase> {};

// Only an absent currency gives RUB. Otherwise the text after the last '/' is taken, or the whole
// href if it has none, and upper-cased with full Unicode mapping: ß becomes "SS" and Cyrillic is
// upper-cased too. A trailing slash or an empty href gives an empty currency, not RUB.
TEST_P(Currency, LastPathSegmentUpperCased) {
    EXPECT_EQ(pick_sale_price({sale_price(std::int64_t{1}, GetParam().href)}),
              (Money{GetParam().currency, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Currency,
    testing::Values(CurrencyCase{std::nullopt, "RUB"},
                    CurrencyCase{"https://api.moysklad.ru/api/remap/1.2/entity/currency/ab1c",
                                 "AB1C"},
                    CurrencyCase{"https://x/entity/currency/", ""}, CurrencyCase{"usd", "USD"},
                    CurrencyCase{"x/straße", "STRASSE"}, CurrencyCase{"x/руб", "РУБ"},
                    CurrencyCase{"", ""}));

// Only the meta href names the currency. Its download href, "b/usd" here, is ignored.
TEST(PickSalePrice, DownloadHrefOfTheCurrencyIsNotUsed) {
    MoySkladSalePrice price = sale_price(std::int64_t{5});
    price.currency = MoyMetaWrapper{MoyMeta{"a/eur", "b/usd"}};
    EXPECT_EQ(pick_sale_price({price}), (Money{"EUR", 5}));
}

struct CategoryCase {
    bool folder;
    std::optional<std::string> path_name;
    std::optional<std::string> category;
    friend void PrintTo(const CategoryCase& c, std::ostream* os) {
        *os << (c.folder ? "folder " : "no folder ") << testing::PrintToString(c.path_name);
    }
};

class Category : public testing::TestWithParam<CategoryCase> {};

// With a folder, pathName is used as given, even when empty, and an absent pathName becomes
// "Uncategorized". Without a folder there is never a category, whatever pathName holds.
TEST_P(Category, PathNameOnlyWithAFolder) {
    std::optional<MoyMetaWrapper> folder;
    if (GetParam().folder) folder = MoyMetaWrapper{MoyMeta{"f", std::nullopt}};
    EXPECT_EQ(category_from_folder(folder, GetParam().path_name), GetParam().category);
}

INSTANTIATE_TEST_SUITE_P(Cases, Category,
                         testing::Values(CategoryCase{true, std::nullopt, "Uncategorized"},
                                         CategoryCase{true, "Молочное/Сыры", "Молочное/Сыры"},
                                         CategoryCase{true, "", ""},
                                         CategoryCase{false, "Молочное", std::nullopt},
                                         CategoryCase{false, std::nullopt, std::nullopt}));

struct ImageUrlCase {
    const char* name;
    MoySkladImage image;
    std::string url;
};

// Every link is filled in, so a case can drop one and see which link comes next in the order.
MoySkladImage full_image() {
    return MoySkladImage{MoyMeta{"meta", "meta-download"},
                         MoySkladMiniature{"mini", "mini-download"}, MoySkladTiny{"tiny"}};
}

MoySkladImage with_miniature(std::optional<std::string> href, std::optional<std::string> download) {
    MoySkladImage image = full_image();
    image.miniature = MoySkladMiniature{std::move(href), std::move(download)};
    return image;
}

MoySkladImage without_miniature() {
    MoySkladImage image = full_image();
    image.miniature.reset();
    return image;
}

// Has no miniature and a tiny with no href, so the meta's download href is the first link present.
MoySkladImage only_meta_download() {
    MoySkladImage image = without_miniature();
    image.tiny = MoySkladTiny{std::nullopt};
    return image;
}

class PickImageUrl : public testing::TestWithParam<ImageUrlCase> {};

TEST_P(PickImageUrl, FirstPresentLink) {
    EXPECT_EQ(pick_image_url(GetParam().image), GetParam().url);
}

// The order is miniature download, miniature href, tiny, meta download, then meta href. A link
// counts once it is present, so an empty miniature download still wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickImageUrl,
    testing::Values(ImageUrlCase{"MiniatureDownload", full_image(), "mini-download"},
                    ImageUrlCase{"EmptyMiniatureDownloadWins", with_miniature("mini", ""), ""},
                    ImageUrlCase{"MiniatureHref", with_miniature("mini", std::nullopt), "mini"},
                    ImageUrlCase{"Tiny", with_miniature(std::nullopt, std::nullopt), "tiny"},
                    ImageUrlCase{"TinyWithoutMiniature", without_miniature(), "tiny"},
                    ImageUrlCase{"MetaDownload", only_meta_download(), "meta-download"},
                    ImageUrlCase{"MetaHref", image_with_meta("meta"), "meta"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every image gets its own link, in the record's order. Only the first is flagged primary, and the
// same value is copied into the summary.
TEST(ProductFromMoySklad, ImagesKeepOrderAndOnlyTheFirstIsPrimary) {
    MoySkladProduct product = bare_product();
    product.images =
        MoySkladImageList{{image_with_meta("a"), image_with_meta("b"), image_with_meta("c")}};
    const ProductDetails converted = product_from_moysklad(std::move(product));
    const std::vector<ProductImage> expected = {{"a", true}, {"b", false}, {"c", false}};
    EXPECT_EQ(converted.images, expected);
    EXPECT_EQ(converted.summary.primaryImage, (ProductImage{"a", true}));
}

// A list that is present but empty gives no images and no primary, just as an absent list does.
TEST(ProductFromMoySklad, EmptyImageRowsGiveNoPrimaryImage) {
    MoySkladProduct product = bare_product();
    product.images = MoySkladImageList{};
    const ProductDetails converted = product_from_moysklad(std::move(product));
    EXPECT_TRUE(converted.images.empty());
    EXPECT_EQ(converted.summary.primaryImage, std::nullopt);
}

// The description keeps its surrounding spaces, and the text "89.90" floors to 89, with RUB taken
// from "c/rub". The first barcode goes to the summary and the second to additionalBarcodes. The
// category is pathName because a folder is set.
TEST(ProductFromMoySklad, EveryFieldCarriedOver) {
    MoySkladProduct product = bare_product();
    product.article = "ART";
    product.description = "  Свежее  ";
    product.pathName = "Молочное";
    product.productFolder = MoyMetaWrapper{MoyMeta{"folder", std::nullopt}};
    product.salePrices = std::vector{sale_price(std::string("89.90"), "c/rub")};
    product.barcodes = std::vector{entry_with(&MoySkladBarcode::ean13, "4600000000017"),
                                   entry_with(&MoySkladBarcode::ean8, "46000017")};
    product.images = MoySkladImageList{{image_with_meta("img")}};

    ProductDetails expected;
    expected.summary = ProductSummary{"p-1",
                                      "Молоко",
                                      "ART",
                                      "4600000000017",
                                      Money{"RUB", 89},
                                      "Молочное",
                                      ProductImage{"img", true}};
    expected.description = "  Свежее  ";
    expected.images = {ProductImage{"img", true}};
    expected.additionalBarcodes = {"46000017"};
    EXPECT_EQ(product_from_moysklad(std::move(product)), expected);
}

}  // namespace
