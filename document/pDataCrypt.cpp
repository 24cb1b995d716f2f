/*
 * Decrypts a content package into a plaintext file in two phases. DataCrypt_Decrypt reads the
 * header through TPackageReader in a fixed order: a 16-byte signature, a version, a skipped time
 * stamp, the thumbprint, the key block, two ignored length-prefixed blocks, the algorithm, and
 * three reserved 32-bit words; everything after that is ciphertext. DecryptKeyBlock then opens the
 * key block with the RSA private key of the certificate the thumbprint names. DecryptContent
 * decrypts the remaining bytes with the key and IV found in that block. One TOutcome carries the
 * failing step's code and text through both phases, and the output file is removed unless the
 * content phase reports the whole plaintext written.
 */
#include "document/pDataCrypt.h"

#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "foundation/pHResult.h"
#include "foundation/pLog.h"
#include "platform/posix/FileDescriptor.h"
#include "retrieval/pDLStop.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace paxid {

namespace {

// The content is decrypted in blocks of this many bytes; the last one carries the padding.
constexpr std::size_t kContentBlockSize = 4096;
// Blocks read from the package with one system call.
constexpr std::size_t kBlocksPerRead = 64;
// Only version 1 packages are accepted; any other value ends the run with kDataCryptBadVersion.
constexpr std::uint32_t kSupportedVersion = 1;
// The algorithm field value that selects Triple DES; AlgorithmFor maps every other value to
// AES-256.
constexpr std::uint32_t kAlgorithmTripleDes = 2;
// Time stamp (a FILETIME), read and not used.
constexpr std::size_t kTimeStampSize = 8;

// Deleters that let unique_ptr free the OpenSSL context and the fetched cipher on every return
// path of DecryptContent.
struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct TCipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;
using TCipher = std::unique_ptr<EVP_CIPHER, TCipherFree>;

// Key material, wiped when it goes.
class TSecretBytes {
public:
    // Copying is deleted so that only one object owns, and later wipes, the key bytes.
    TSecretBytes() = default;
    ~TSecretBytes() { Wipe(); }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    std::vector<std::uint8_t>& Bytes() { return FBytes; }
    // OPENSSL_cleanse overwrites the bytes in a way the optimizer may not drop; clear() alone
    // would leave them in the vector's memory.
    void Wipe() {
        OPENSSL_cleanse(FBytes.data(), FBytes.size());
        FBytes.clear();
    }

private:
    std::vector<std::uint8_t> FBytes;
};

// Reads the package front to back; every length is checked against the
// bytes left before anything is allocated for it.
class TPackageReader {
public:
    // size is the file length from fstat, so FRemaining counts the bytes not yet consumed from the
    // current file position.
    explicit TPackageReader(int fd, std::int64_t size) : FFd(fd), FRemaining(size) {}

    std::int64_t Remaining() const { return FRemaining; }

    // Refuses any request larger than what is left before touching the file, and loops because
    // read may return fewer bytes than asked. A zero return (end of file) or an error other than
    // EINTR fails. FRemaining drops only after the whole request arrived.
    bool Read(void* buffer, std::size_t size) {
        if (static_cast<std::uint64_t>(FRemaining) < size) {
            return false;
        }
        auto* bytes = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(FFd, bytes + done, size - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        FRemaining -= static_cast<std::int64_t>(size);
        return true;
    }

    // Little-endian: the bytes 01 00 00 00 give 1, and 00 01 00 00 give 256.
    bool ReadU32(std::uint32_t& value) {
        unsigned char bytes[4];
        if (!Read(bytes, 4)) {
            return false;
        }
        value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                std::uint32_t(bytes[3]) << 24;
        return true;
    }

    // A block of a 32-bit little-endian length followed by that many bytes.
    bool ReadBlock(std::vector<std::uint8_t>& block) {
        // The length is checked against the bytes left before resize, so a corrupt length such as
        // 0xFFFFFFFF fails instead of allocating 4 GiB.
        std::uint32_t length = 0;
        if (!ReadU32(length) || length > static_cast<std::uint64_t>(FRemaining)) {
            return false;
        }
        block.resize(length);
        return Read(block.data(), length);
    }

    // Moves the file position without reading; the bound check keeps FRemaining in step with the
    // file.
    bool Skip(std::size_t size) {
        if (static_cast<std::uint64_t>(FRemaining) < size) {
            return false;
        }
        if (::lseek(FFd, static_cast<off_t>(size), SEEK_CUR) < 0) {
            return false;
        }
        FRemaining -= static_cast<std::int64_t>(size);
        return true;
    }

private:
    int FFd;
    std::int64_t FRemaining;
};

// What the key phase needs from the header; the two ignored blocks and the reserved words are not
// kept.
struct TPackageHeader {
    std::vector<std::uint8_t> Thumbprint;
    std::vector<std::uint8_t> KeyBlock;  // as stored: least significant byte first
    std::uint32_t Algorithm = 0;
};

struct TAlgorithm {
    const char* CipherName;
    std::size_t KeyLength;
};

// Triple DES takes a 24-byte key; any other algorithm value falls back to AES-256-CBC with a
// 32-byte key.
TAlgorithm AlgorithmFor(std::uint32_t value) {
    return value == kAlgorithmTripleDes ? TAlgorithm{"DES-EDE3-CBC", 24} : TAlgorithm{"AES-256-CBC", 32};
}

// Sets the failing step's code and text and logs it, once.
class TOutcome {
public:
    // Clearing the text here means a run with no Fail call returns code 0 and an empty errorText.
    explicit TOutcome(std::string& errorText) : FErrorText(errorText) { FErrorText.clear(); }
    // Each call replaces the code and text and writes one log line with the code in hexadecimal;
    // callers return right after it.
    void Fail(std::int32_t code, const std::string& step) {
        FCode = code;
        FErrorText = "DataCrypt_Decrypt: " + step;
        WriteLog(nullptr, FErrorText + ": " + HResultHex(code));
    }
    std::int32_t Code() const { return FCode; }

private:
    std::string& FErrorText;
    std::int32_t FCode = 0;
};

// The key phase: the recipient's private key opens the key block.
bool DecryptKeyBlock(const TPackageHeader& header, const TDataCryptKeys& keys, TOutcome& outcome,
                     TSecretBytes& keyBlock) {
    // The store is opened with the caller's folder and password prompt, and each lookup status
    // maps to its own code and step text.
    TCertStore store(keys.CertFolder, keys.Prompt);
    TCertLookup lookup = store.FindByThumbprint(header.Thumbprint);
    switch (lookup.Status) {
        case TCertLookupStatus::StoreUnavailable:
            outcome.Fail(kDataCryptAccessDenied, "CertOpenSystemStore");
            return false;
        case TCertLookupStatus::CertificateNotFound:
            outcome.Fail(kDataCryptNotFound, "CertFindCertificateInStore");
            return false;
        case TCertLookupStatus::NoPrivateKey:
            outcome.Fail(kDataCryptNoKey, "CryptAcquireCertificatePrivateKey");
            return false;
        case TCertLookupStatus::Found:
            break;
    }
    // Only an RSA key can open the key block; any other key type is reported as an unusable key.
    if (!lookup.Key.IsRsa()) {
        outcome.Fail(kDataCryptBadKey, "CryptGetUserKey");
        return false;
    }
    // Stored in the byte order of the Windows CryptoAPI; RSA wants big-endian.
    const std::vector<std::uint8_t> bigEndian(header.KeyBlock.rbegin(), header.KeyBlock.rend());
    // An empty key block fails before decryption. A failed PKCS #1 decryption (wrong key or
    // damaged block) is reported as data that does not decrypt.
    if (bigEndian.empty() || !lookup.Key.DecryptPkcs1(bigEndian, keyBlock.Bytes())) {
        outcome.Fail(kDataCryptBadData, "CryptDecrypt");
        return false;
    }
    return true;
}

// Checks and strips PKCS #5 padding from the decrypted last block.
bool StripPadding(std::vector<std::uint8_t>& plain, std::size_t cipherBlock) {
    // An empty last block can carry no padding, so it is rejected.
    if (plain.empty()) {
        return false;
    }
    // The last byte gives the pad length. With an 8-byte cipher block, a block ending 05 05 05 05
    // 05 loses those 5 bytes. A value of 0 or one above the block size is invalid, and so is any
    // pad byte that differs from it.
    const std::size_t pad = plain.back();
    if (pad == 0 || pad > cipherBlock || pad > plain.size()) {
        return false;
    }
    if (!std::all_of(plain.end() - static_cast<std::ptrdiff_t>(pad), plain.end(),
                     [pad](std::uint8_t byte) { return byte == pad; })) {
        return false;
    }
    plain.resize(plain.size() - pad);
    return true;
}

// The content phase: the rest of the package, block by block, into
// outputFile. True when the whole plaintext was written.
bool DecryptContent(TPackageReader& reader, const TPackageHeader& header, TSecretBytes& keyBlock,
                    const std::string& outputFile, TOutcome& outcome, const TStopToken* stop) {
    // The cipher is fetched by name from the default OpenSSL library context; a missing cipher or
    // context is reported as no provider.
    const TAlgorithm algorithm = AlgorithmFor(header.Algorithm);
    const TCipher cipher(EVP_CIPHER_fetch(nullptr, algorithm.CipherName, nullptr));
    const TCipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) {
        LogOpenSslErrors("DataCrypt cipher");
        outcome.Fail(kDataCryptNoProvider, "CryptAcquireContext");
        return false;
    }
    // The decrypted key block holds the key first and the IV right after it. AES-256 needs at
    // least 32 + 16 = 48 bytes, and Triple DES needs 24 + 8 = 32.
    const std::vector<std::uint8_t>& material = keyBlock.Bytes();
    if (material.size() < algorithm.KeyLength) {
        outcome.Fail(kDataCryptBadKey, "CryptImportKey");
        return false;
    }
    // 8 for Triple DES and 16 for AES; the padding check and the buffer sizes below rely on it.
    const std::size_t cipherBlock = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher.get()));
    if (material.size() - algorithm.KeyLength < static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher.get()))) {
        outcome.Fail(kDataCryptBadData, "CryptSetKeyParam");
        return false;
    }
    // Padding is turned off so that OpenSSL passes every block through, and StripPadding handles
    // the last one itself.
    if (EVP_DecryptInit_ex2(ctx.get(), cipher.get(), material.data(), material.data() + algorithm.KeyLength,
                            nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        LogOpenSslErrors("DataCrypt key");
        outcome.Fail(kDataCryptBadKey, "CryptImportKey");
        return false;
    }
    // From here on the context holds the key, so the plaintext key bytes are cleared before the
    // content is read.
    keyBlock.Wipe();

    ::unlink(outputFile.c_str());
    // O_EXCL fails if anything, a symbolic link included, already sits at the path, which is why
    // it is unlinked just before. O_NOFOLLOW and mode 0600 keep the plaintext in a new file only
    // its owner can read.
    const TFileDescriptor out(
        ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_TRUNC, 0600));
    if (!out.IsOpen()) {
        WriteLog(nullptr, "DataCrypt_Decrypt: cannot create " + outputFile + ": " + std::strerror(errno));
        return false;
    }
    // 64 blocks of 4096 bytes, 256 KiB per read, so every read but the last is a whole number of
    // content blocks.
    std::vector<std::uint8_t> input(kContentBlockSize * kBlocksPerRead);
    // EVP_DecryptUpdate may write up to the input length plus one cipher block, so plain gets that
    // much room.
    std::vector<std::uint8_t> plain(input.size() + cipherBlock);
    // The stop request is checked once per read, before any bytes of that read are decrypted.
    while (reader.Remaining() > 0) {
        if (StopRequested(stop)) {
            outcome.Fail(kDataCryptStopped, "stopped");
            ::unlink(outputFile.c_str());
            return false;
        }
        // Reads a full buffer, or what is left when that is less.
        const std::size_t size = static_cast<std::size_t>(
            std::min<std::int64_t>(reader.Remaining(), static_cast<std::int64_t>(input.size())));
        if (!reader.Read(input.data(), size)) {
            WriteLog(nullptr, "DataCrypt_Decrypt: cannot read " + std::to_string(size) + " bytes of the content");
            return false;
        }
        // Only the read that reaches the end of the package holds the padded last block. If 10000
        // bytes remain, 10000 % 4096 = 1808 is the last block and 8192 bytes are plain part. If
        // 8192 bytes remain, the remainder is 0, so the last block is a whole 4096 bytes and the
        // plain part is the other 4096.
        const bool final = reader.Remaining() == 0;
        // Within one read, every block but the file's last one is a whole, unpadded block.
        const std::size_t lastBlock = final ? (size % kContentBlockSize == 0 ? kContentBlockSize : size % kContentBlockSize)
                                            : 0;
        // For a read that is not final, lastBlock is 0 and the whole read goes through the plain
        // path.
        const std::size_t plainPart = size - lastBlock;
        int produced = 0;
        if (plainPart > 0 &&
            (EVP_DecryptUpdate(ctx.get(), plain.data(), &produced, input.data(), static_cast<int>(plainPart)) != 1 ||
             !WriteAll(out.Get(), reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(produced)))) {
            LogOpenSslErrors("DataCrypt content");
            WriteLog(nullptr, "DataCrypt_Decrypt: cannot write " + outputFile);
            return false;
        }
        if (!final) {
            continue;
        }
        // The last block must be a whole number of cipher blocks; with padding off, OpenSSL would
        // keep a partial block back instead of failing.
        std::vector<std::uint8_t> tail(lastBlock + cipherBlock);
        if (lastBlock % cipherBlock != 0 ||
            EVP_DecryptUpdate(ctx.get(), tail.data(), &produced, input.data() + plainPart,
                              static_cast<int>(lastBlock)) != 1) {
            LogOpenSslErrors("DataCrypt content");
            outcome.Fail(kDataCryptBadData, "CryptDecryptSym");
            return false;
        }
        tail.resize(static_cast<std::size_t>(produced));
        // Bad padding usually means a wrong key or damaged content, so it gets the same code as a
        // failed decryption.
        if (!StripPadding(tail, cipherBlock)) {
            outcome.Fail(kDataCryptBadData, "CryptDecryptSym");
            return false;
        }
        if (!WriteAll(out.Get(), reinterpret_cast<const char*>(tail.data()), tail.size())) {
            WriteLog(nullptr, "DataCrypt_Decrypt: cannot write " + outputFile);
            return false;
        }
    }
    return true;
}

}  // namespace

// The prompt ignores what it is asked and reads the environment variable on every call, so a value
// set later is still seen.
TDataCryptKeys DefaultDataCryptKeys() {
    TDataCryptKeys keys;
    keys.CertFolder = TCertStore::DefaultFolder();
    keys.Prompt = [](const std::string&) -> std::optional<std::string> {
        if (const char* password = std::getenv("PAXID_CERT_PASSWORD")) {
            return std::string(password);
        }
        return std::nullopt;
    };
    return keys;
}

// Uses the default store and prompt and passes no stop token.
std::int32_t DataCrypt_Decrypt(const std::string& packageFile, const std::string& outputFile, std::string& errorText) {
    return DataCrypt_Decrypt(packageFile, outputFile, errorText, DefaultDataCryptKeys());
}

// The catch turns any exception from the reader, the store or allocation into a logged message
// with the code reached so far.
std::int32_t DataCrypt_Decrypt(const std::string& packageFile, const std::string& outputFile, std::string& errorText,
                               const TDataCryptKeys& keys, const TStopToken* stop) {
    // From here on, errorText is empty until a step calls Fail.
    TOutcome outcome(errorText);
    bool whole = false;
    try {
        ::unlink(outputFile.c_str());
        // The old output is removed before anything else, so a run that fails early leaves no
        // stale plaintext under that name.
        const TFileDescriptor package(::open(packageFile.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (!package.IsOpen() || ::fstat(package.Get(), &info) != 0) {
            WriteLog(nullptr, "DataCrypt_Decrypt: cannot open " + packageFile + ": " + std::strerror(errno));
            return outcome.Code();
        }
        // The reader's budget is the whole file size; every later length is checked against what
        // is left of it.
        TPackageReader reader(package.Get(), info.st_size);
        // The signature is compared as exactly 16 raw bytes, embedded zero bytes included.
        char signature[16];
        if (!reader.Read(signature, sizeof signature) ||
            std::string_view(signature, sizeof signature) != kPackageSignature) {
            outcome.Fail(kDataCryptBadIdent, "IsIdentOk");
            return outcome.Code();
        }
        std::uint32_t version = 0;
        if (!reader.ReadU32(version)) {
            WriteLog(nullptr, "DataCrypt_Decrypt: package ends before its version");
            return outcome.Code();
        }
        if (version != kSupportedVersion) {
            outcome.Fail(kDataCryptBadVersion, "Wrong DataCrypt version");
            return outcome.Code();
        }
        // The two ignored blocks share one vector and the three reserved words share one variable,
        // since none of them is used.
        TPackageHeader header;
        std::vector<std::uint8_t> unused;
        std::uint32_t reserved = 0;
        // Short-circuit order matters: each read consumes bytes, so the checks must run in file
        // order and stop at the first one that fails.
        if (!reader.Skip(kTimeStampSize) || !reader.ReadBlock(header.Thumbprint) || !reader.ReadBlock(header.KeyBlock) ||
            !reader.ReadBlock(unused) || !reader.ReadBlock(unused) || !reader.ReadU32(header.Algorithm) ||
            !reader.ReadU32(reserved) || !reader.ReadU32(reserved) || !reader.ReadU32(reserved)) {
            WriteLog(nullptr, "DataCrypt_Decrypt: package ends inside its header");
            return outcome.Code();
        }
        // Declared here so the key bytes are wiped by the destructor even if DecryptKeyBlock fails
        // or an exception is thrown.
        TSecretBytes keyBlock;
        if (!DecryptKeyBlock(header, keys, outcome, keyBlock)) {
            WriteLog(nullptr, "DataCrypt_Decrypt: isKeyOk = false");
            return outcome.Code();
        }
        // whole becomes true only if DecryptContent wrote every byte of the plaintext.
        whole = DecryptContent(reader, header, keyBlock, outputFile, outcome, stop);
    } catch (const std::exception& error) {
        WriteLog(nullptr, std::string("DataCrypt_Decrypt Exception : ") + error.what());
    }
    // Covers the early returns, the failures inside the content phase, and exceptions alike.
    if (!whole) {
        ::unlink(outputFile.c_str());  // a part of a plaintext is never left behind
    }
    return outcome.Code();
}

// The extension is upper-cased ASCII-only, so .DataCrypt and .datacrypt match too.
std::string DataCryptChildName(const std::string& tempDir, const std::string& fileName) {
    const std::string name = ExtractFileName(fileName);
    const std::string ext = ExtractFileExt(name);
    std::string upper = ext;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    // A name that is nothing but the extension, such as .datacrypt, would give an empty name and
    // takes the prefixed form instead.
    if (upper == ".DATACRYPT" && name.size() > ext.size()) {
        return tempDir + name.substr(0, name.size() - ext.size());
    }
    return tempDir + "pxdtmp_datacrypt_" + name;
}

}  // namespace paxid
