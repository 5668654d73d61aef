/*
 * Tests the stage that puts finished documents in place while the caller goes on with the next.
 * place() takes a writer whose bytes are complete and an outcome to run once the rename has
 * succeeded or failed. Outcomes run in the order of the place() calls, during a later place(), in
 * finish() or when the placement is destroyed. The tests change plain local variables from them
 * without a lock.
 */
#include "download/document_placement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

using testing::names_in;

// Gives a writer that is finished but not in place: the document's own name does not exist until
// the placement renames it.
std::unique_ptr<DocumentFileWriter> written(const fs::path& target, const std::string& bytes) {
    auto writer = std::make_unique<DocumentFileWriter>(target);
    EXPECT_TRUE(writer->append(bytes));
    EXPECT_EQ(writer->finish_writing(), std::nullopt);
    return writer;
}

std::string name_of(int i) {
    return "K" + std::to_string(i) + ".xml";
}

TEST(DocumentPlacement, EachOutcomeComesInOrderOnceItsDocumentIsOnDiskUnderItsName) {
    testing::TempDir dir;
    constexpr int kDocuments = 60;
    // Bounds how far the caller may run ahead: after the tenth place() at least 5 outcomes must
    // have run, since 5 + 5 reaches 10.
    constexpr std::size_t kMostPending = 5;
    std::vector<int> told;
    {
        DocumentPlacement placement(3, kMostPending);
        for (int i = 0; i < kDocuments; ++i) {
            placement.place(written(dir / name_of(i), "<nfe>" + std::to_string(i) + "</nfe>"),
                            [&, i](const std::optional<std::string>& failure, bool) {
                                EXPECT_EQ(failure, std::nullopt) << i;
                                // Reading the file inside the outcome proves that the rename came
                                // before the telling.
                                EXPECT_EQ(testing::read_file(dir / name_of(i)),
                                          "<nfe>" + std::to_string(i) + "</nfe>");
                                told.push_back(i);
                            });
            // The caller is never more than a few documents ahead of what it was told.
            EXPECT_GE(told.size() + kMostPending, static_cast<std::size_t>(i + 1));
        }
        placement.finish();
        ASSERT_EQ(told.size(), static_cast<std::size_t>(kDocuments));
    }
    for (int i = 0; i < kDocuments; ++i) EXPECT_EQ(told[i], i);
    EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(kDocuments)) << "no temporary is left";
}

TEST(DocumentPlacement, AFailureIsToldWithItsReasonAndLeavesNoTemporary) {
    testing::TempDir dir;
    // A folder stands where the document would go: the rename over it fails.
    fs::create_directories(dir / "K1.xml" / "dentro");
    std::optional<std::string> failure;
    bool told = false;
    {
        // There is no finish() here on purpose: leaving the scope must wait for the document and
        // run its outcome, which is why told is checked after the block.
        DocumentPlacement placement;
        placement.place(written(dir / "K1.xml", "<nfe/>"), [&](const std::optional<std::string>& f, bool) {
            failure = f;
            told = true;
            // The one name left is the folder in the way, so the temporary was already gone when
            // the failure was told.
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"K1.xml"}) << "told after the clean-up";
        });
    }
    ASSERT_TRUE(told) << "the outcome still runs when the placement goes";
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->rfind("nao foi possivel gravar '", 0), 0u) << *failure;
    EXPECT_TRUE(fs::is_directory(dir / "K1.xml"));
}

TEST(DocumentPlacement, AnOutcomeThatThrowsReachesTheCallerAndTheOthersStillRun) {
    testing::TempDir dir;
    int told = 0;
    int thrown = 0;
    {
        DocumentPlacement placement(2, 8);
        // A's outcome is handed back by whichever call finds it on disk first: a later place()
        // when the placer was quick, else the finish.
        const auto handing_back = [&](const std::function<void()>& call) {
            try {
                call();
            } catch (const std::runtime_error&) {
                ++thrown;
            }
        };
        handing_back([&] {
            placement.place(written(dir / "A.xml", "a"), [](const std::optional<std::string>&, bool) {
                throw std::runtime_error("contagem falhou");
            });
        });
        handing_back([&] {
            placement.place(written(dir / "B.xml", "b"),
                            [&](const std::optional<std::string>&, bool) { ++told; });
        });
        handing_back([&] {
            placement.place(written(dir / "C.xml", "c"),
                            [&](const std::optional<std::string>&, bool) { ++told; });
        });
        handing_back([&] { placement.finish(); });
        EXPECT_EQ(thrown, 1);
        // The exception is handed over once; a second finish() must not throw it again.
        EXPECT_NO_THROW(placement.finish());
    }
    // Checked after the block, because outcomes still waiting when finish() threw may run as late
    // as the destructor.
    EXPECT_EQ(told, 2);
    // A.xml is there as well: an outcome that throws does not undo the document it was told about.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"A.xml", "B.xml", "C.xml"}));
}

}  // namespace
}  // namespace orvanta
