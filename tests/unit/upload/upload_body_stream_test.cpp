// The upload body read from the open file while it is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/input_file.h"
#include "support/test_agent.h"
#include "upload/upload_body.h"

namespace orvanta {
namespace {

using testing::TempDir;
using testing::write_file;

const XmlInfo kInfo{"11222333000181", "NFe", "2024", "03"};

std::string read_all(UploadBodyStream& body, std::size_t piece, bool& failed) {
    std::string out;
    std::string buffer(piece, '\0');
    failed = false;
    for (;;) {
        const std::ptrdiff_t n = body.read(buffer.data(), piece);
        if (n < 0) {
            failed = true;
            return out;
        }
        if (n == 0) return out;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Byte for byte the body built in memory, whatever the pieces curl asks for, and its announced
// size is its length.
TEST(UploadBodyStream, SameBytesAsTheBodyBuiltInMemory) {
    TempDir dir;
    std::string bytes("<a>\r\n\0x</a>\n", 13);
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
    write_file(dir / "n.xml", bytes);
    const std::string expected = build_upload_body("----OrvantaSync7", "Nota \"1\".xml", bytes, kInfo);
    for (std::size_t piece : {1u, 7u, 100u, 65536u}) {
        std::optional<InputFile> file = InputFile::open(dir / "n.xml");
        ASSERT_TRUE(file.has_value());
        file->read(bytes.data(), 10);  // wherever the inspection left it: the body starts over
        std::optional<UploadBodyStream> body = UploadBodyStream::open(
            *file, make_upload_body_frame("----OrvantaSync7", "Nota \"1\".xml", kInfo));
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(body->size(), expected.size());
        bool failed = false;
        EXPECT_EQ(read_all(*body, piece, failed), expected) << piece;
        EXPECT_FALSE(failed);
    }
}

// A file that becomes shorter or longer after the length was announced ends the body with a
// failure, before its closing delimiter; it never completes with other bytes than announced.
TEST(UploadBodyStream, FileChangingWhileSentFailsTheBody) {
    TempDir dir;
    const std::string original(10000, 'a');
    for (const std::string& changed : {std::string(4000, 'b'), std::string(20000, 'c')}) {
        write_file(dir / "n.xml", original);
        std::optional<InputFile> file = InputFile::open(dir / "n.xml");
        ASSERT_TRUE(file.has_value());
        std::optional<UploadBodyStream> body =
            UploadBodyStream::open(*file, make_upload_body_frame("----OrvantaSync7", "n.xml", kInfo));
        ASSERT_TRUE(body.has_value());
        // Rewritten in place (as an editor or the issuing system may do), same inode.
        std::ofstream(dir / "n.xml", std::ios::binary | std::ios::trunc) << changed;
        bool failed = false;
        const std::string sent = read_all(*body, 4096, failed);
        EXPECT_TRUE(failed) << changed.size();
        EXPECT_EQ(body->failure(), "o arquivo mudou durante o envio");
        EXPECT_LT(sent.size(), body->size());
        EXPECT_EQ(sent.find("--\r\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvanta
