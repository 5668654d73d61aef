/*
 * Checks how JSON answers of the service are read into documents and lists, and which shapes are
 * tolerated. Absent or null data counts as empty, while data of the wrong type throws
 * UnexpectedAnswer. The key rule is tested by itself first, then within read_documents, which
 * applies it to each element of a list.
 */
#include "download/service_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

using nlohmann::json;

struct KeyCase {
    const char* name;
    json document;
    // nullopt means that the document has no usable key, which is a normal result and not an
    // error.
    std::optional<std::string> key;
};

class KeyRule : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyRule, FirstFilledOfChaveChaveAcessoId) {
    EXPECT_EQ(document_key(GetParam().document), GetParam().key);
}

// Null, empty text, zero and false count as unfilled and pass the turn to the next field. Text
// made of spaces counts as filled and is not trimmed. Numbers become decimal text, including
// 123456789012, which does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Documents, KeyRule,
    ::testing::Values(
        KeyCase{"chave", {{"chave", "K1"}, {"chave_acesso", "K2"}, {"id", 3}}, "K1"},
        KeyCase{"empty_chave_then_chave_acesso", {{"chave", ""}, {"chave_acesso", "K2"}}, "K2"},
        KeyCase{"null_chave_then_id", {{"chave", nullptr}, {"id", 77}}, "77"},
        KeyCase{"numeric_id", {{"id", 123456789012}}, "123456789012"},
        KeyCase{"zero_and_false_skipped", {{"chave", 0}, {"chave_acesso", false}, {"id", "X9"}}, "X9"},
        KeyCase{"numeric_chave", {{"chave", 5}}, "5"}, KeyCase{"spaces_are_a_key", {{"chave", "  "}}, "  "},
        KeyCase{"none", {{"cnpj_empresa", "1"}}, std::nullopt},
        KeyCase{"all_blank", {{"chave", ""}, {"chave_acesso", nullptr}, {"id", 0}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// True and an object count as filled, so the search stops at them and throws instead of trying the
// later fields.
TEST(KeyRule, AKeyThatIsNeitherTextNorNumberIsUnexpected) {
    EXPECT_THROW(document_key({{"chave", true}}), UnexpectedAnswer);
    EXPECT_THROW(document_key({{"chave", {{"a", 1}}}}), UnexpectedAnswer);
}

// Bare text or a bare number reads as an empty listing, but the same kinds of value under "data"
// throw.
TEST(Listing, ShapesOfAListingAnswer) {
    const json list = json::array({{{"chave", "A"}}});
    EXPECT_EQ(listed_documents(list), list);
    EXPECT_EQ(listed_documents({{"data", list}}), list);
    EXPECT_TRUE(listed_documents(json::object()).empty());
    EXPECT_TRUE(listed_documents({{"data", nullptr}}).empty());
    EXPECT_TRUE(listed_documents(json("texto")).empty());
    EXPECT_TRUE(listed_documents(json(42)).empty());
    EXPECT_THROW(listed_documents({{"data", 5}}), UnexpectedAnswer);
    EXPECT_THROW(listed_documents({{"data", "x"}}), UnexpectedAnswer);
    // These braces build an object, not a list holding one object, so this is a "data" of the
    // wrong type.
    EXPECT_THROW(listed_documents({{"data", {{"chave", "A"}}}}), UnexpectedAnswer);
}

// A document without a key still takes its place in the result, so positions match the input. One
// malformed element makes the whole call throw, even after good ones.
TEST(Listing, ReadsEveryDocumentOrNone) {
    const auto entries = read_documents(json::array({
        {{"chave", "A"}, {"cnpj_empresa", " 11 "}, {"tipo_documento", "NFe"}},
        {{"id", 0}},
        {{"chave_acesso", "C"}, {"cnpj_empresa", nullptr}},
    }));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "A");
    EXPECT_EQ(entries[0].cnpj_empresa, "11");
    EXPECT_EQ(entries[0].tipo_documento, "NFe");
    EXPECT_EQ(entries[1].key, std::nullopt);
    EXPECT_EQ(entries[2].cnpj_empresa, "");
    EXPECT_TRUE(entries[2].tipo_documento.is_null());

    EXPECT_THROW(read_documents(json::array({{{"chave", "A"}}, "B"})), UnexpectedAnswer);
    EXPECT_THROW(read_documents(json::array({{{"chave", "A"}, {"cnpj_empresa", 11}}})), UnexpectedAnswer);
}

// Stricter than listed_documents at the top level: a bare array is refused here with NotAnObject.
TEST(CompanyLists, DataListShapes) {
    EXPECT_TRUE(data_list(json::object()).empty());
    EXPECT_TRUE(data_list({{"data", nullptr}}).empty());
    EXPECT_EQ(data_list({{"data", {1, 2}}}).size(), 2u);
    EXPECT_THROW(data_list(json::array()), NotAnObject);
    EXPECT_THROW(data_list({{"data", {{"cnpj", "1"}}}}), UnexpectedAnswer);
}

}  // namespace
}  // namespace orvanta
