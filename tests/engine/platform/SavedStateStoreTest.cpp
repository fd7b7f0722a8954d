/*
 * Checks that a saved record survives the trip to disk and that a damaged file yields an error and
 * a nil record, not partial data. Saving turns the Value into JSON, encrypts it with XXTEA and
 * puts a header and an HMAC in front; loading undoes this step by step, and each step has its own
 * StateError. Helpers here rebuild the layout by hand, so a test can give a file a valid checksum
 * and still break one later step. The Base64 test belongs here because binary data has to become
 * text before it can be saved.
 */
#include "engine/platform/SavedStateStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/platform/Base64.h"
#include "engine/platform/Digest.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/TempDir.h"
#include "engine/platform/Xxtea.h"

using engine::SavedStateStore;
using engine::StateError;
using engine::Value;
using testutil::TempDir;

namespace {

// The key encrypts the payload and the secret feeds the checksum. They fail separately: a wrong
// secret gives BadChecksum, while a wrong key passes the checksum and gives BadPayload.
const std::string kKey = "plumVine";
const std::string kSecret = "a checksum secret";

Value sampleState() {
    Value s = Value::map();
    s["music"] = true;
    s["sound"] = false;
    s["kavoria_token"] = "tok-8c1f";
    s["nickname"] = "游戏更新";
    // This is 2^53 + 1, which a double cannot hold; an integer that passed through one would come
    // back as 9007199254740992.
    s["chips"] = int64_t{9007199254740993};
    // 0.125 is a power of two and therefore exact, so the loaded value can be compared for
    // equality.
    s["ratio"] = 0.125;
    // A nil value under a key differs from a missing key, and the round trip has to keep that
    // difference.
    s["gone"] = Value();
    Value& user = s["user_42"];
    user["special_bonus"]["totalTime"] = 3600;
    user["special_bonus"]["deadLine"] = 1700000000;
    user["special_bonus"]["progress"] = 2;
    s["sent"] = Value::list({20240131, "u1", "u2"});
    return s;
}

// The header fields, and a file with the right checksum around any payload.
std::string withChecksum(std::string head12, std::string_view payload, const std::string& secret = kSecret) {
    // The checksum covers the 12 leading bytes and the payload and sits between them, so with its
    // 32 bytes the payload begins at offset 44.
    return head12 + engine::hmacSha256(secret, head12 + std::string(payload)) + std::string(payload);
}

// Builds the 12 bytes before the checksum: four of magic, two of version, two zeros and four of
// payload length. Numbers are little-endian, so a length of 300 is written as 2C 01 00 00.
std::string header(uint16_t version, uint32_t length) {
    std::string h = "KVSS";
    h.push_back(static_cast<char>(version));
    h.push_back(static_cast<char>(version >> 8));
    h.append(2, '\0');
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(length >> (8 * i)));
    return h;
}

}  // namespace

TEST(SavedStateStore, SavesAndLoadsARecord) {
    TempDir dir;
    engine::FileUtils fu;
    fu.setWritablePath(dir.path());
    SavedStateStore store(fu, "gameState.dat", kKey, kSecret);
    EXPECT_EQ(store.path(), dir.path() + "gameState.dat");

    auto first = store.load();
    // A first run without a file has its own code, apart from ReadFailed and the damage codes.
    EXPECT_EQ(first.error, StateError::NoFile);
    EXPECT_STREQ(engine::stateErrorCode(first.error), "NO_FILE");
    EXPECT_TRUE(first.record.isNil());

    ASSERT_TRUE(store.save(sampleState()));
    auto back = store.load();
    ASSERT_TRUE(back.ok()) << engine::stateErrorCode(back.error);
    EXPECT_EQ(back.record, sampleState());
    EXPECT_TRUE(back.record.has("gone"));
    // The fallback is true, so a lost entry would read as true and fail here instead of passing
    // for the stored false.
    EXPECT_FALSE(back.record.get("sound").asBool(true));

    // A second save replaces the record whole and leaves no temporary behind.
    ASSERT_TRUE(store.save(Value::map()));
    EXPECT_EQ(store.load().record, Value::map());
    EXPECT_EQ(fu.listFiles(dir.path()), std::vector<std::string>{store.path()});

    // Another store object on the same file with the same settings reads it; the record's
    // texts are not readable in the file, and neither the key nor the secret is in it.
    ASSERT_TRUE(store.save(sampleState()));
    // This constructor takes a full path, whereas the one given a FileUtils takes a bare name
    // inside the writable folder.
    EXPECT_EQ(SavedStateStore(store.path(), kKey, kSecret).load().record, sampleState());
    std::string bytes = testutil::slurp(store.path());
    EXPECT_EQ(bytes.substr(0, 4), "KVSS");
    EXPECT_EQ(bytes.find("tok-8c1f"), std::string::npos);
    EXPECT_EQ(bytes.find(kKey), std::string::npos);
    EXPECT_EQ(bytes.find(kSecret), std::string::npos);
}

TEST(SavedStateStore, FileFormIsAsDocumented) {
    // Built by hand from the documented layout: header, HMAC, XXTEA of the JSON text.
    const std::string json = R"({"music":true})";
    const std::string payload = engine::xxteaEncrypt(json, kKey);
    const std::string file = withChecksum(header(1, static_cast<uint32_t>(payload.size())), payload);
    auto r = SavedStateStore::decode(file, kKey, kSecret);
    ASSERT_TRUE(r.ok()) << engine::stateErrorCode(r.error);
    EXPECT_EQ(r.record.get("music"), Value(true));
    // Byte equality needs an encoder that mixes in nothing random or time-based, and JSON written
    // without extra spaces.
    EXPECT_EQ(SavedStateStore::encode(r.record, kKey, kSecret).value(), file) << "encoding is deterministic";

    // The seed written by an independent transcription of the form loads too.
    auto seed = testutil::slurp(std::string(KV_SOURCE_DIR) + "/fuzz/corpus/state_file/valid_state");
    auto s = SavedStateStore::decode(seed, "fuzz-cipher-key", "fuzz-checksum-secret");
    ASSERT_TRUE(s.ok()) << engine::stateErrorCode(s.error);
    EXPECT_EQ(s.record.get("user_42").get("special_bonus").get("deadLine").asInt(), 1700000000);
    EXPECT_EQ(s.record.get("kavoria_token").text(), "tok-123");
}

TEST(SavedStateStore, DamagedForeignOrTamperedFilesLoadAsNothing) {
    const std::string good = SavedStateStore::encode(sampleState(), kKey, kSecret).value();
    const std::string payload = good.substr(SavedStateStore::kHeaderSize);
    struct Case {
        const char* what;
        std::string bytes;
        StateError expected;
    };
    // The cases follow the order of the checks. The version 2 file has a matching checksum, so
    // just its version can be at fault. The last two also pass the checksum: one fails when
    // decrypted, the other decrypts to JSON that is cut short.
    std::vector<Case> cases = {
        {"empty", "", StateError::BadFormat},
        {"foreign text", "just some text that is long enough to pass for a header.......", StateError::BadFormat},
        {"cut in the header", good.substr(0, 30), StateError::BadFormat},
        {"cut in the payload", good.substr(0, good.size() - 4), StateError::BadFormat},
        {"one byte added", good + "x", StateError::BadFormat},
        {"next version", withChecksum(header(2, uint32_t(payload.size())), payload), StateError::BadVersion},
        {"other secret", withChecksum(header(1, uint32_t(payload.size())), payload, "other"), StateError::BadChecksum},
        {"checksum over garbage", withChecksum(header(1, 16), std::string(16, 'g')), StateError::BadPayload},
        {"checksum over non-JSON",
         withChecksum(header(1, uint32_t(engine::xxteaEncrypt("{\"a\":", kKey).size())), engine::xxteaEncrypt("{\"a\":", kKey)),
         StateError::BadPayload},
    };
    // Every single flipped byte is caught, wherever it lies.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        // Bytes 0-3 (magic) and 8-11 (length) give BadFormat, and 4-7 (version and the zeros) give
        // BadVersion. From 12 on lies the checksum or the payload. A flip at byte 5 also spoils
        // the checksum yet must report BadVersion, so the version is checked first.
        StateError e = i < 4 || (i >= 8 && i < 12) ? StateError::BadFormat
                       : i < 8                     ? StateError::BadVersion
                                                   : StateError::BadChecksum;
        cases.push_back({"flipped byte", bad, e});
    }
    for (const auto& c : cases) {
        auto r = SavedStateStore::decode(c.bytes, kKey, kSecret);
        EXPECT_EQ(r.error, c.expected) << c.what << ": " << engine::stateErrorCode(r.error);
        EXPECT_TRUE(r.record.isNil()) << c.what;
    }
    // Right secret, wrong key.
    EXPECT_EQ(SavedStateStore::decode(good, "plumVinX", kSecret).error, StateError::BadPayload);

    TempDir dir;
    EXPECT_EQ(SavedStateStore(dir.path(), kKey, kSecret).load().error, StateError::ReadFailed) << "a folder";
    // 50 bytes hold the whole 44-byte header but 6 bytes of payload, so the stored length no
    // longer matches.
    dir.put("gameState.dat", good.substr(0, 50));
    EXPECT_EQ(SavedStateStore(dir / "gameState.dat", kKey, kSecret).load().error, StateError::BadFormat);
}

TEST(SavedStateStore, UnwritableRecordsAndPlacesLeaveTheFileAsItWas) {
    TempDir dir;
    SavedStateStore store(dir / "gameState.dat", kKey, kSecret);
    ASSERT_TRUE(store.save(sampleState()));
    const std::string before = testutil::slurp(store.path());

    Value withObject = sampleState();
    withObject["view"] = Value::object(std::make_shared<int>(1));
    Value withNan = sampleState();
    withNan["user_42"]["ratio"] = std::nan("");
    Value withBinary = sampleState();
    withBinary["data"] = std::string("\x93\xff\x00\x01", 4);
    // An object handle and NaN have no JSON form, and the third record holds bytes that are not
    // valid UTF-8. Each is refused before the existing file is touched.
    for (const Value* v : {&withObject, &withNan, &withBinary}) {
        EXPECT_FALSE(store.save(*v));
        EXPECT_EQ(testutil::slurp(store.path()), before);
    }
    // Binary bytes travel once made into text.
    withBinary["data"] = engine::base64Encode(withBinary["data"].text());
    EXPECT_TRUE(store.save(withBinary));
    EXPECT_EQ(engine::base64Decode(store.load().record.get("data").text()).value(), std::string("\x93\xff\x00\x01", 4));

    // Saving does not create a missing folder; it reports false.
    EXPECT_FALSE(SavedStateStore(dir / "missing/gameState.dat", kKey, kSecret).save(sampleState()));

    engine::FileUtils fu;
    fu.setWritablePath(dir.path());
    // With a FileUtils the name must be a plain file name. Anything empty, dotted or with a folder
    // part is refused in the constructor, so such a store never exists.
    for (const char* bad : {"", ".", "..", "../gameState.dat", "sub/gameState.dat"})
        EXPECT_THROW(SavedStateStore(fu, bad, kKey, kSecret), std::invalid_argument) << bad;
}

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
    // The inputs grow by one byte to cover each padding form: three bytes fill four characters,
    // two leave one "=", and one leaves two.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(engine::base64Encode(plain), text);
        EXPECT_EQ(engine::base64Decode(text).value_or("?"), plain);
    }
    std::string all;
    // 256 is 85 * 3 + 1, so this covers every byte value and also ends in two padding characters.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(engine::base64Decode(engine::base64Encode(all)).value(), all);
    // Wrong lengths, spaces, line breaks and misplaced padding are refused. "Zh==" has the right
    // shape, but its unused low bits are not zero; accepting it would give "f" a second spelling
    // beside "Zg==".
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm 9v", "Zm9v\n", "Zh==", "Zm=v", "****"})
        EXPECT_FALSE(engine::base64Decode(bad).has_value()) << bad;
}
