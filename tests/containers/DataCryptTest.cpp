/*
 * Tests DataCrypt_Decrypt on packages built with the openssl command-line tool. Each package has a
 * header with signature, version, recipient thumbprint and an RSA-encrypted key and IV block,
 * followed by AES-256 or 3DES CBC content. Two RSA key pairs are made once per suite in a shared
 * scratch folder. Each test then fills a fresh store folder under its work folder and decrypts
 * through a TDataCryptKeys whose prompt records every file it is asked about. The cases cover key
 * formats and passwords, failure codes with their error text and log lines, stop requests,
 * truncated or damaged input, a planted symlink, default key settings and output naming.
 */
#include "document/pDataCrypt.h"

#include "containers/ContainerTestSupport.h"
#include "foundation/pContentTypes.h"
#include "foundation/pLog.h"
#include "retrieval/pDLStop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace paxid {
namespace {

using test::CommandOutput;
using test::Quoted;
using test::ReadFile;
using test::RunCommand;
using test::TScratchFolder;
using test::WriteFile;

// Lower-case hex with two digits per byte, high nibble first; for example byte 0xA7 gives "a7".
// The result feeds the -K and -iv arguments of openssl enc.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Reads pairs of hex digits. A trailing odd digit is dropped because the loop needs i + 1 < size,
// so "0a1" gives the single byte 0x0a.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Little-endian 32-bit field, least significant byte first; for example 20 gives the bytes 14 00
// 00 00.
std::string U32(std::uint32_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                       static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
}

// Deterministic for a given seed, so the same seed always yields the same bytes. MakePackage uses
// seeds 7 and 9, which gives every package the same key and IV.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// One recipient: an RSA key and a self-signed certificate made by the openssl
// tool, shared by every test of the suite (key generation is the slow part).
struct TRecipient {
    std::string CertPem;
    std::string KeyPem;
    std::string Thumbprint;  // raw SHA-1 of the DER certificate, as the openssl tool computes it
};

class DataCryptTest : public test::TTempFolderTest {
protected:
    // FKeys must exist before MakeRecipient runs, because the recipients' file paths are built
    // inside it.
    static void SetUpTestSuite() {
        FKeys = new TScratchFolder();
        FRecipient = MakeRecipient("recipient");
        FStranger = MakeRecipient("stranger");
    }
    static void TearDownTestSuite() {
        delete FKeys;
        FKeys = nullptr;
    }

    static TRecipient MakeRecipient(const std::string& name) {
        // CertPem and KeyPem hold file paths in the scratch folder, not PEM text; ReadFile loads
        // the contents where needed. Thumbprint starts empty and is filled below.
        TRecipient recipient{*FKeys / (name + "-cert.pem"), *FKeys / (name + "-key.pem"), {}};
        // -nodes writes the private key unencrypted, so a store made from these files needs no
        // password.
        EXPECT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=" + name + " -days 2 -keyout " +
                             Quoted(recipient.KeyPem) + " -out " + Quoted(recipient.CertPem) + " 2>/dev/null"),
                  0);
        std::string fingerprint =
            CommandOutput("openssl x509 -noout -fingerprint -sha1 -in " + Quoted(recipient.CertPem));
        // openssl prints "SHA1 Fingerprint=AB:CD:...". Keeping the text after '=' and then only
        // the hex digits drops the colons and the newline.
        fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
        std::string hex;
        for (const char c : fingerprint) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                hex += c;
            }
        }
        recipient.Thumbprint = FromHex(hex);
        return recipient;
    }

    // Each test gets its own empty store folder, so key files never leak between tests.
    void SetUp() override {
        FStore = FWork / "store";
        std::filesystem::create_directories(FStore);
    }

    // The recipient's certificate and key in one PEM file of the store.
    void StorePem(const TRecipient& recipient) {
        // Certificate first, then its private key, concatenated into a single PEM file in the
        // store.
        WriteFile(FStore + "/me.pem", ReadFile(recipient.CertPem) + ReadFile(recipient.KeyPem));
    }

    // The prompt lambda appends each file name it is asked about to FPrompted and returns the
    // fixed password. Passing nullopt stands for the user declining the prompt.
    TDataCryptKeys Keys(std::optional<std::string> password = std::nullopt) {
        return TDataCryptKeys{FStore, [this, password](const std::string& file) {
                                  FPrompted.push_back(file);
                                  return password;
                              }};
    }

    // A package as the sending system writes it: key and IV encrypted with the
    // recipient's public key (PKCS #1 v1.5), stored least significant byte first.
    std::string MakePackage(const std::string& plain, std::uint32_t algorithm, const TRecipient& recipient,
                            bool reverseKeyBlock = true) {
        // Algorithm 2 selects 3DES with a 24-byte key and 8-byte IV; any other value takes the
        // AES-256 path with 32 and 16 bytes.
        const bool tripleDes = algorithm == 2;
        const std::string key = RandomBytes(tripleDes ? 24 : 32, 7);
        const std::string iv = RandomBytes(tripleDes ? 8 : 16, 9);
        // Key and IV are encrypted together as one RSA plaintext: 48 bytes for AES, 32 for 3DES.
        // Both fit under the 245-byte limit of PKCS #1 v1.5 padding with a 2048-bit key.
        WriteFile(FWork / "keyiv.bin", key + iv);
        EXPECT_EQ(RunCommand("openssl pkeyutl -encrypt -certin -inkey " + Quoted(recipient.CertPem) + " -in " +
                             Quoted(FWork / "keyiv.bin") + " -out " + Quoted(FWork / "keyblock.bin")),
                  0);
        std::string keyBlock = ReadFile(FWork / "keyblock.bin");
        // openssl writes the RSA result most significant byte first. Reversing it gives the order
        // the package format stores. Passing false keeps openssl's order, which the key-phase test
        // expects to fail with kDataCryptBadData.
        if (reverseKeyBlock) {
            std::reverse(keyBlock.begin(), keyBlock.end());
        }
        WriteFile(FWork / "plain.bin", plain);
        // openssl enc pads with PKCS #7 by default, so the content is always whole cipher blocks.
        // An empty plaintext still gives one 16-byte AES block.
        EXPECT_EQ(RunCommand(std::string("openssl enc -") + (tripleDes ? "des-ede3-cbc" : "aes-256-cbc") + " -K " +
                             Hex(key) + " -iv " + Hex(iv) + " -in " + Quoted(FWork / "plain.bin") + " -out " +
                             Quoted(FWork / "content.bin")),
                  0);
        // The layout, as the tests below rely on it, is: a 16-byte signature, the version at
        // offset 16, eight filler bytes, the thumbprint length at offset 28 and the thumbprint at
        // 32. Then come the key block with its length, a length-prefixed "abc", a zero word, the
        // algorithm, three zero words, and finally the content.
        return std::string(kPackageSignature) + U32(1) + std::string(8, '\x11') + U32(20) + recipient.Thumbprint +
               U32(static_cast<std::uint32_t>(keyBlock.size())) + keyBlock + U32(3) + "abc" + U32(0) +
               U32(algorithm) + U32(0) + U32(0) + U32(0) + ReadFile(FWork / "content.bin");
    }

    // The package always goes to in.datacrypt, the result to FOutput and the error text into
    // FErrorText.
    std::int32_t Decrypt(const std::string& package, const TDataCryptKeys& keys) {
        WriteFile(FWork / "in.datacrypt", package);
        return DataCrypt_Decrypt(FWork / "in.datacrypt", FOutput, FErrorText, keys);
    }

    // Substring match, so a caller can look for a prefix such as text plus code without knowing
    // the rest of the logged line.
    static bool LogHas(const std::string& line) {
        for (const std::string& logged : LogLines()) {
            if (logged.find(line) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    static TScratchFolder* FKeys;
    static TRecipient FRecipient;
    static TRecipient FStranger;
    std::string FStore;
    std::string FOutput = FWork / "out.bin";
    // Starts as "stale", so a check for an empty string proves the call really cleared it.
    std::string FErrorText = "stale";
    std::vector<std::string> FPrompted;
};

TScratchFolder* DataCryptTest::FKeys = nullptr;
TRecipient DataCryptTest::FRecipient;
TRecipient DataCryptTest::FStranger;

TEST_F(DataCryptTest, BothAlgorithmsDecryptContentOfEveryLength) {
    StorePem(FRecipient);
    struct TCase {
        std::uint32_t Algorithm;
        std::size_t PlainSize;
    };
    // Ciphertexts of 4096 x k bytes end with a full final block; 262143 fills one read exactly.
    const std::vector<TCase> cases = {{0, 0},    {0, 1},    {1, 4095}, {3, 4096},      {0, 8191},
                                      {0, 262143}, {0, 270000}, {2, 0}, {2, 4095}, {2, 12345}};
    for (const TCase& row : cases) {
        SCOPED_TRACE("algorithm " + std::to_string(row.Algorithm) + ", " + std::to_string(row.PlainSize) + " bytes");
        // The size doubles as the seed, so each row gets a different plaintext.
        const std::string plain = RandomBytes(row.PlainSize, static_cast<unsigned>(row.PlainSize));
        EXPECT_EQ(Decrypt(MakePackage(plain, row.Algorithm, FRecipient), Keys()), 0);
        EXPECT_EQ(FErrorText, "");
        EXPECT_TRUE(std::filesystem::exists(FOutput));
        // Compared with == inside EXPECT_TRUE, so a mismatch of up to 270000 bytes is not dumped
        // into the failure message.
        EXPECT_TRUE(ReadFile(FOutput) == plain);
    }
    EXPECT_TRUE(FPrompted.empty()) << "an unencrypted key needs no password";
}

TEST_F(DataCryptTest, KeysComeFromPkcs12AndEncryptedPemFilesWithThePassword) {
    struct TCase {
        const char* Name;
        std::string Command;  // writes the store file
    };
    const std::string cert = Quoted(FRecipient.CertPem);
    const std::string key = Quoted(FRecipient.KeyPem);
    const std::vector<TCase> cases = {
        {"PKCS #12 of today", "openssl pkcs12 -export -in " + cert + " -inkey " + key + " -passout pass:s3cret-pw -out " +
                                  Quoted(FStore + "/me.p12")},
        {"legacy PKCS #12 (RC2-40, 3DES)", "openssl pkcs12 -export -legacy -in " + cert + " -inkey " + key +
                                               " -passout pass:s3cret-pw -out " + Quoted(FStore + "/old.PFX")},
        {"PEM with an encrypted key", "(cat " + cert + "; openssl pkey -in " + key +
                                          " -aes256 -passout pass:s3cret-pw) > " + Quoted(FStore + "/me.pem")},
    };
    const std::string package = MakePackage("the document", 0, FRecipient);
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // The store is emptied for each row, so only that row's file can supply the key.
        std::filesystem::remove_all(FStore);
        std::filesystem::create_directories(FStore);
        ASSERT_EQ(RunCommand(row.Command), 0);
        FPrompted.clear();
        EXPECT_EQ(Decrypt(package, Keys("s3cret-pw")), 0);
        EXPECT_EQ(ReadFile(FOutput), "the document");
        // Every format is protected by the password, so each successful decryption prompts exactly
        // once.
        EXPECT_EQ(FPrompted.size(), 1u);

        FPrompted.clear();
        // A wrong password is reported just like a missing key, with the same code and text.
        EXPECT_EQ(Decrypt(package, Keys("wrong")), kDataCryptNoKey);
        EXPECT_EQ(FErrorText, "DataCrypt_Decrypt: CryptAcquireCertificatePrivateKey");
        EXPECT_FALSE(std::filesystem::exists(FOutput));
        EXPECT_EQ(Decrypt(package, Keys(std::nullopt)), kDataCryptNoKey) << "the user declined the prompt";
    }
    // Every captured log line is scanned for the password, since the earlier rows passed it to the
    // prompt.
    for (const std::string& line : LogLines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << "no password reaches the log: " << line;
    }
}

TEST_F(DataCryptTest, KeyPhaseFailuresGiveTheirCodeTextAndLogLines) {
    struct TCase {
        const char* Name;
        std::function<void()> PrepareStore;
        bool ReverseKeyBlock;
        std::int32_t Code;
        const char* Text;
    };
    const std::vector<TCase> cases = {
        {"store without the certificate", [this] { StorePem(FStranger); }, true, kDataCryptNotFound,
         "DataCrypt_Decrypt: CertFindCertificateInStore"},
        {"no store folder at all", [this] { std::filesystem::remove_all(FStore); }, true, kDataCryptNotFound,
         "DataCrypt_Decrypt: CertFindCertificateInStore"},
        {"a store that cannot be listed",
         [this] {
             std::filesystem::remove_all(FStore);
             // The store path now names a regular file, so listing it fails and the expected code
             // is kDataCryptAccessDenied rather than kDataCryptNotFound.
             WriteFile(FStore, "a file where the folder should be");
         },
         true, kDataCryptAccessDenied, "DataCrypt_Decrypt: CertOpenSystemStore"},
        {"certificate without its key", [this] { WriteFile(FStore + "/c.crt", ReadFile(FRecipient.CertPem)); }, true,
         kDataCryptNoKey, "DataCrypt_Decrypt: CryptAcquireCertificatePrivateKey"},
        {"certificate with another key",
         [this] { WriteFile(FStore + "/mixed.pem", ReadFile(FRecipient.CertPem) + ReadFile(FStranger.KeyPem)); }, true,
         kDataCryptNoKey, "DataCrypt_Decrypt: CryptAcquireCertificatePrivateKey"},
        {"key block in RSA's own byte order", [this] { StorePem(FRecipient); }, false, kDataCryptBadData,
         "DataCrypt_Decrypt: CryptDecrypt"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        std::filesystem::remove_all(FStore);
        std::filesystem::create_directories(FStore);
        row.PrepareStore();
        EXPECT_EQ(Decrypt(MakePackage("x", 0, FRecipient, row.ReverseKeyBlock), Keys()), row.Code);
        EXPECT_EQ(FErrorText, row.Text);
        EXPECT_FALSE(std::filesystem::exists(FOutput));
        // Each failure is expected in the log as text, ": " and the code as eight upper-case hex
        // digits of its unsigned value; for example -1 gives FFFFFFFF. The 16-byte buffer holds
        // the eight digits and the terminator.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(row.Code));
        EXPECT_TRUE(LogHas(std::string(row.Text) + ": " + hex));
        EXPECT_TRUE(LogHas("DataCrypt_Decrypt: isKeyOk = false"));
    }
}

// A stop request ends the decryption between two runs of blocks: the code
// says so and no partial document is left behind.
TEST_F(DataCryptTest, AStopRequestEndsTheDecryptionAndRemovesItsOutput) {
    StorePem(FRecipient);
    // 96 MiB of plaintext (96 << 20 bytes) keeps the decryption running long enough for the
    // watcher to step in.
    WriteFile(FWork / "in.datacrypt", MakePackage(std::string(std::size_t{96} << 20, 'd'), 0, FRecipient));
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stop requested before" : "stop requested while decrypting");
        TStopToken stop;
        std::atomic<bool> done{false};
        std::chrono::steady_clock::time_point requested;
        if (before) {
            stop.RequestStop();
        }
        std::thread watcher([&] {
            // The request comes once the decrypted document has begun to grow.
            while (!before && !done) {
                std::error_code error;
                if (std::filesystem::file_size(FOutput, error) > (std::uintmax_t{1} << 20)) {
                    requested = std::chrono::steady_clock::now();
                    stop.RequestStop();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // The token is passed by pointer; both the early and the late request must end the call
        // with kDataCryptStopped.
        const std::int32_t code = DataCrypt_Decrypt(FWork / "in.datacrypt", FOutput, FErrorText, Keys(), &stop);
        const auto ended = std::chrono::steady_clock::now();
        // Set only after the call returns, so the watcher stops polling even if the decryption
        // finished before it acted; the check below then catches that case.
        done = true;
        watcher.join();
        ASSERT_TRUE(stop.StopRequested()) << "the decryption ended before the request";
        EXPECT_EQ(code, kDataCryptStopped);
        EXPECT_EQ(FErrorText, "DataCrypt_Decrypt: stopped");
        EXPECT_FALSE(std::filesystem::exists(FOutput));
        if (!before) {
            // A stop must take effect within 500 ms of being requested.
            EXPECT_LT(ended - requested, std::chrono::milliseconds(500));
        }
    }
}

TEST_F(DataCryptTest, SignatureAndVersionAreCheckedFirst) {
    StorePem(FRecipient);
    const std::string good = MakePackage("content", 0, FRecipient);
    std::string wrongVersion = good;
    // Offset 16 is the low byte of the version field, turning version 1 into 2. Offset 10 lies
    // inside the 16-byte signature.
    wrongVersion[16] = 2;
    std::string wrongSignature = good;
    wrongSignature[10] = 'x';
    // A leftover output from an earlier run must be removed even though the check fails.
    WriteFile(FOutput, "an old output");
    EXPECT_EQ(Decrypt(wrongVersion, Keys()), -2);
    EXPECT_EQ(FErrorText, "DataCrypt_Decrypt: Wrong DataCrypt version");
    // The codes -2 and -1 appear in the log as FFFFFFFE and FFFFFFFF.
    EXPECT_TRUE(LogHas("DataCrypt_Decrypt: Wrong DataCrypt version: FFFFFFFE"));
    EXPECT_FALSE(std::filesystem::exists(FOutput)) << "the old output is deleted, no new one is made";
    EXPECT_EQ(Decrypt(wrongSignature, Keys()), -1);
    EXPECT_EQ(FErrorText, "DataCrypt_Decrypt: IsIdentOk");
    EXPECT_TRUE(LogHas("DataCrypt_Decrypt: IsIdentOk: FFFFFFFF"));
    // A file shorter than the signature is rejected with the signature code.
    EXPECT_EQ(Decrypt("short", Keys()), -1);
    // The test expects a missing input file to return 0 with an empty error text.
    EXPECT_EQ(DataCrypt_Decrypt(FWork / "missing.datacrypt", FOutput, FErrorText, Keys()), 0);
    EXPECT_EQ(FErrorText, "");
}

TEST_F(DataCryptTest, TruncatedHeadersEndWithTheCodeReachedAndNoOutput) {
    StorePem(FRecipient);
    const std::string good = MakePackage("content", 0, FRecipient);
    // "content" (7 bytes) pads to one 16-byte AES block, so everything before the last 16 bytes is
    // header.
    const std::size_t headerEnd = good.size() - 16;  // one AES block of content
    // Cuts at 16, 23, 30 and so on land at varied points inside the header. Each is expected to
    // return 0 with empty text and no output.
    for (std::size_t cut = 16; cut < headerEnd; cut += 7) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(Decrypt(good.substr(0, cut), Keys()), 0);
        EXPECT_EQ(FErrorText, "");
        EXPECT_FALSE(std::filesystem::exists(FOutput));
    }
    // A length field far beyond the file is refused before anything is allocated.
    std::string huge = good.substr(0, 16 + 4 + 8) + U32(0xFFFFFFF0u) + good.substr(32);
    EXPECT_EQ(Decrypt(huge, Keys()), 0);
    EXPECT_FALSE(std::filesystem::exists(FOutput));
}

TEST_F(DataCryptTest, DamagedContentLeavesNoPartOfThePlaintext) {
    StorePem(FRecipient);
    // 12300 bytes pad to 12304 bytes of AES content.
    const std::string plain = RandomBytes(12300, 3);
    const std::string good = MakePackage(plain, 0, FRecipient);
    struct TCase {
        const char* Name;
        std::string Package;
        std::int32_t Code;
    };
    std::string badPadding = good;
    // Flipping a bit of the last cipher byte garbles the whole final decrypted block, so its
    // padding no longer checks.
    badPadding.back() = static_cast<char>(badPadding.back() ^ 0x01);
    // Cutting 8 bytes, or 4200 bytes (leaving 8104 = 16 × 506 + 8), both end inside a block. In
    // the second case earlier blocks were already decrypted, yet none of them may remain on disk.
    const std::vector<TCase> cases = {
        {"cut inside the last cipher block", good.substr(0, good.size() - 8), kDataCryptBadData},
        {"padding that does not check", badPadding, kDataCryptBadData},
        {"cut after the first content blocks", good.substr(0, good.size() - 4200), kDataCryptBadData},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Decrypt(row.Package, Keys()), row.Code);
        EXPECT_EQ(FErrorText, "DataCrypt_Decrypt: CryptDecryptSym");
        EXPECT_FALSE(std::filesystem::exists(FOutput));
    }
    // The intact package still decrypts, which shows the failures above came from the damage
    // alone.
    EXPECT_EQ(Decrypt(good, Keys()), 0);
    EXPECT_TRUE(ReadFile(FOutput) == plain);
}

TEST_F(DataCryptTest, OutputNeverFollowsALinkPlantedAtItsName) {
    StorePem(FRecipient);
    const std::string precious = FWork / "precious.txt";
    WriteFile(precious, "keep me");
    // FOutput is a symlink to precious.txt. The decryption must replace the link with a regular
    // file and leave its target untouched. Algorithm 2 exercises the 3DES path here.
    std::filesystem::create_symlink(precious, FOutput);
    EXPECT_EQ(Decrypt(MakePackage("secret content", 2, FRecipient), Keys()), 0);
    EXPECT_EQ(ReadFile(precious), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(FOutput));
    EXPECT_EQ(ReadFile(FOutput), "secret content");
}

TEST_F(DataCryptTest, DefaultKeysUseTheOwnStoreFolderAndThePasswordVariable) {
    const test::TScopedEnv certDir("PAXID_CERT_DIR", FStore);
    const test::TScopedEnv password("PAXID_CERT_PASSWORD", std::string("from-env"));
    const TDataCryptKeys keys = DefaultDataCryptKeys();
    // The folder from PAXID_CERT_DIR comes back with a trailing slash.
    EXPECT_EQ(keys.CertFolder, FStore + "/");
    // With the variable set, the prompt returns its value for any file name.
    EXPECT_EQ(keys.Prompt("any.p12"), std::optional<std::string>("from-env"));
    {
        const test::TScopedEnv noDir("PAXID_CERT_DIR", std::nullopt);
        const test::TScopedEnv data("XDG_DATA_HOME", std::string("/data"));
        // With PAXID_CERT_DIR unset, the default folder is built under XDG_DATA_HOME.
        EXPECT_EQ(TCertStore::DefaultFolder(), "/data/Verdanta/Paxid Viewer/certs/");
    }
    StorePem(FRecipient);
    WriteFile(FWork / "in.datacrypt", MakePackage("via defaults", 0, FRecipient));
    // Called without keys, so the defaults apply; PAXID_CERT_DIR still points at FStore, and the
    // unencrypted PEM needs no password.
    EXPECT_EQ(DataCrypt_Decrypt(FWork / "in.datacrypt", FOutput, FErrorText), 0);
    EXPECT_EQ(ReadFile(FOutput), "via defaults");
}

TEST(DataCryptNames, OutputNamesFollowThePackageExtension) {
    struct TCase {
        const char* Package;
        const char* Child;
    };
    // A ".datacrypt" extension, matched in any case, is stripped. Any other name, and a name that
    // is only ".datacrypt", keeps its full name behind the pxdtmp_datacrypt_ prefix. The folder
    // "/t/" is prepended in every case.
    const std::vector<TCase> cases = {
        {"/dl/report.pdf.datacrypt", "/t/report.pdf"},
        {"/dl/b.DATACRYPT", "/t/b"},
        {"/dl/x.DataCrypt", "/t/x"},
        {"/dl/b.bin", "/t/pxdtmp_datacrypt_b.bin"},
        {"/dl/noext", "/t/pxdtmp_datacrypt_noext"},
        {"/dl/.datacrypt", "/t/pxdtmp_datacrypt_.datacrypt"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Package);
        EXPECT_EQ(DataCryptChildName("/t/", row.Package), row.Child);
    }
}

}  // namespace
}  // namespace paxid
