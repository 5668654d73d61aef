#include "download/document_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Lowers the file size limit for the test's lifetime, so writes past it fail half-way as on a
// full disk (root included, which a read-only folder would not stop).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

TEST(DocumentFile, WritesTheBytesUnderTheNameAndLeavesNothingElse) {
    testing::TempDir dir;
    const std::string bytes("<nfe>\0\xFF</nfe>\r\n", 15);
    ASSERT_EQ(write_document_file(dir / "K1.xml", bytes), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"K1.xml"});
}

TEST(DocumentFile, TheNameAppearsOnlyByRenameOfACompleteFile) {
    // A process killed while writing must leave nothing under the document's name: the name may
    // only ever come into being by a rename, never by creating and filling it in place.
    testing::TempDir dir;
    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, dir.path().c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
    ASSERT_EQ(write_document_file(dir / "K1.xml", std::string(100000, 'x')), std::nullopt);

    std::vector<std::string> on_final_name;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0 && std::string(event->name) == "K1.xml") {
                on_final_name.push_back(event->mask & IN_MOVED_TO ? "moved in" : "written in place");
            }
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    EXPECT_EQ(on_final_name, std::vector<std::string>{"moved in"});
}

TEST(DocumentFile, AWriteThatFailsHalfWayLeavesNoFile) {
    testing::TempDir dir;
    std::optional<std::string> failure;
    {
        FileSizeLimit limit(100);
        failure = write_document_file(dir / "K1.xml", std::string(4096, 'x'));
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("K1.xml"), std::string::npos) << *failure;
    EXPECT_NE(failure->find("File too large"), std::string::npos) << *failure;
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(DocumentFile, AMissingFolderIsAFailureWithItsReason) {
    testing::TempDir dir;
    const auto failure = write_document_file(dir / "nao-existe" / "K1.xml", "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("No such file or directory"), std::string::npos) << *failure;
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(DocumentFile, TheTemporaryIsNeverADocumentName) {
    // A temporary left behind by a killed process must not pass for the document it was meant to
    // become: fill the folder with one and write the document beside it.
    testing::TempDir dir;
    testing::write_file(dir / ".K1.xml.abc123.part", "<nfe>meio");
    ASSERT_EQ(write_document_file(dir / "K1.xml", "<nfe>inteiro</nfe>"), std::nullopt);
    EXPECT_EQ(testing::read_file(dir / "K1.xml"), "<nfe>inteiro</nfe>");
    for (const std::string& name : names_in(dir.path())) {
        EXPECT_TRUE(name == "K1.xml" || name.ends_with(".part")) << name;
    }
}

}  // namespace
}  // namespace orvanta
