// SHA-256 digests and Base64.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/sha256.h"

TEST(Sha256, KnownVectors) {
  const struct {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::toHex(vq::sha256(c.in)), c.hex) << c.in.substr(0, 20);
  }
}

TEST(Base64, EncodesWithPadding) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::base64Encode(c.bytes), c.text);
    EXPECT_EQ(vq::base64Decode(c.text), c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(vq::base64Decode(vq::base64Encode(all)), all);
}

TEST(Base64, DecoderIsStrict) {
  for (const char* bad : {
           "Zg",          // padding missing
           "Zg=",         // padding short
           "Zm9",         // length not a multiple of 4
           "Z===",        // too much padding
           "====",
           "Zg==Zg==",    // data after padding
           "Z=g=",        // "=" inside the data
           "Zh==",        // non-zero bits in the padded group
           "Zm9=",        // ditto with one "="
           "Zm9v\n",      // white space
           " Zm9v",
           "Zm 9v",
           "Zm-_",        // URL-safe alphabet
           "Zm9v\x80\x80\x80\x80",
       }) {
    EXPECT_EQ(vq::base64Decode(bad), std::nullopt) << testing::PrintToString(std::string(bad));
  }
  EXPECT_EQ(vq::base64Decode(std::string("Zm9v\0\0\0\0", 8)), std::nullopt);
}
