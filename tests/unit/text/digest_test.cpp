/*
 * Checks sha256_hex against known digests, and same_digest for equality that ignores letter case
 * but nothing else.
 */
#include "text/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

TEST(Digest, Sha256InLowerCaseHexAndComparedIgnoringCase) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(
        same_digest("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", sha256_hex("abc")));
    // An absent digest must not match, even against the hash of empty content.
    EXPECT_FALSE(same_digest("", sha256_hex("")));
    EXPECT_FALSE(same_digest(sha256_hex("abd"), sha256_hex("abc")));
    // The leading space counts as a difference; nothing is trimmed.
    EXPECT_FALSE(same_digest(" " + sha256_hex("abc"), sha256_hex("abc")));
}

}  // namespace
}  // namespace orvanta
