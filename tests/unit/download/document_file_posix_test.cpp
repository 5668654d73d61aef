// Writing a downloaded document where POSIX lets the test watch it happen: the folder's change
// events, and a write that fails half-way at the file size limit.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "download/document_file.h"
#include "support/file_size_limit.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;

using testing::names_in;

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
    EXPECT_NE(failure->find("arquivo grande demais"), std::string::npos) << *failure;
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(DocumentFile, ANameTheSystemTakesIsWrittenHoweverLong) {
    // The temporary's name does not grow with the document's: a name at the limit (255 bytes
    // here) works.
    testing::TempDir dir;
    const std::string name = std::string(251, 'k') + ".xml";
    ASSERT_EQ(write_document_file(dir / name, "<x/>"), std::nullopt);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

}  // namespace
}  // namespace orvanta
