/*
 * Checks that CEncDescrypt hands each text back unchanged from Encrypt and from Decrypt after it,
 * whichever of the keys is given.
 */
#include <gtest/gtest.h>

#include <string>

#include "site/scrambler.h"

TEST(Scrambler, TextsComeBackUnchangedWhateverTheKey) {
    using namespace std::string_literals;
    const std::string keys[] = {"", "KWOTR", "another key"};
    // The s suffix keeps x, NUL and y as three bytes; a plain literal would end at the NUL.
    const std::string texts[] = {
        "", "a b", "\xC3\xA9", "\xE9", "NULLDATA", " lead and trail ", "x\0y"s, std::string(300, 'p'),
    };
    const CEncDescrypt enc;
    for (const std::string& text : texts) {
        const std::string plain = enc.Encrypt("", text);
        EXPECT_EQ(plain, text) << "the file keeps the text as it is";
        for (const std::string& key : keys) {
            EXPECT_EQ(enc.Encrypt(key, text), plain) << "key \"" << key << "\"";
            EXPECT_EQ(enc.Decrypt(key, enc.Encrypt(key, text)), text) << "key \"" << key << "\"";
        }
    }
}
