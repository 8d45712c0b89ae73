/*
 * Checks both renderings of AppError for every kind. serialize_app_error gives JSON that nests the
 * text in an inner object under a second "message" key. fmt() gives a diagnostic that shows the
 * kind's name and the message escaped like a debug string. The Kinds suite pins, for each kind,
 * the camelCase value from kind_value and the PascalCase diagnostic name. The Diagnostic suite
 * keeps one kind and varies only the message, to pin the escaping rules.
 */
#include "products/app_error.h"

#include <gtest/gtest.h>

#include <string>

#include "case_printing.h"
#include "platform/json/writer.h"

namespace {

using products::AppError;
using support::PrintTo;
using Kind = AppError::Kind;
using namespace std::string_literals;

// One row per kind: the enum value, the string expected from kind_value and in the JSON "kind"
// field, and the name expected at the start of fmt()'s output.
struct KindCase {
    Kind kind;
    std::string value;
    std::string diagnostic;
    static constexpr auto key = &KindCase::value;
};

class Kinds : public testing::TestWithParam<KindCase> {};

TEST_P(Kinds, JsonAndDiagnosticNames) {
    // The Cyrillic text shows that non-ASCII message bytes pass through both the JSON and fmt()
    // without escaping.
    const AppError error(GetParam().kind, "сбой");
    EXPECT_EQ(products::kind_value(GetParam().kind), GetParam().value);
    EXPECT_EQ(json::to_string(products::serialize_app_error(error)),
              R"({"kind":")" + GetParam().value + R"(","message":{"message":"сбой"}})");
    // The diagnostic has this shape: the name, a space, then a brace block holding message: and
    // the quoted text, e.g. Validation { message: "сбой" }.
    EXPECT_EQ(error.fmt(), GetParam().diagnostic + R"( { message: "сбой" })");
}

// There is one row per listed kind, so a kind added to the enum is not covered until it gets a row
// here.
INSTANTIATE_TEST_SUITE_P(
    Cases, Kinds,
    testing::Values(KindCase{Kind::Configuration, "configuration", "Configuration"},
                    KindCase{Kind::Validation, "validation", "Validation"},
                    KindCase{Kind::NotFound, "notFound", "NotFound"},
                    KindCase{Kind::Network, "network", "Network"},
                    KindCase{Kind::InvalidResponse, "invalidResponse", "InvalidResponse"},
                    KindCase{Kind::Cache, "cache", "Cache"}));

// The inner object comes alone from serialize_error_content. An empty message still gives an empty
// string, not null or a missing key. A quote and a newline are written as JSON escapes.
TEST(AppErrorJson, InnerObjectHoldsTheText) {
    const AppError validation(Kind::Validation, "Штрихкод не должен быть пустым");
    EXPECT_EQ(json::to_string(products::serialize_app_error(validation)),
              R"({"kind":"validation","message":{"message":"Штрихкод не должен быть пустым"}})");
    EXPECT_EQ(json::to_string(products::serialize_error_content(validation)),
              R"({"message":"Штрихкод не должен быть пустым"})");

    EXPECT_EQ(json::to_string(products::serialize_app_error(AppError(Kind::Network, ""))),
              R"({"kind":"network","message":{"message":""}})");
    EXPECT_EQ(json::to_string(products::serialize_app_error(AppError(Kind::Cache, "a\"\n"))),
              R"({"kind":"cache","message":{"message":"a\"\n"}})");
}

// A raw message and the exact text that fmt() must show between the quotes.
struct FmtCase {
    std::string message;
    std::string inside_quotes;
    static constexpr auto key = &FmtCase::message;
};

class Diagnostic : public testing::TestWithParam<FmtCase> {};

TEST_P(Diagnostic, EscapesLikeADebugString) {
    EXPECT_EQ(AppError(Kind::Configuration, GetParam().message).fmt(),
              "Configuration { message: \"" + GetParam().inside_quotes + "\" }");
}

// The case with a tab, CR, LF and NUL uses the s literal so the embedded NUL stays inside the
// std::string instead of ending it. Single quotes are left unescaped, unlike double quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Diagnostic,
    testing::Values(FmtCase{"", ""},
                    FmtCase{"relative URL without a base", "relative URL without a base"},
                    FmtCase{"bad \"url\"", R"(bad \"url\")"}, FmtCase{R"(C:\x)", R"(C:\\x)"},
                    FmtCase{"a\tb\rc\nd\0e"s, R"(a\tb\rc\nd\0e)"}, FmtCase{"'single'", "'single'"},
                    FmtCase{"\x07\x1B\x7F", R"(\u{7}\u{1b}\u{7f})"},
                    FmtCase{"Ошибка €", "Ошибка €"}, FmtCase{"e\u0301", R"(e\u{301})"},
                    FmtCase{"\u200B\u00AD", R"(\u{200b}\u{ad})"},
                    // Separators other than the plain space are not shown as they are.
                    FmtCase{"1\u00A02\u2028", R"(1\u{a0}2\u{2028})"}));

}  // namespace
