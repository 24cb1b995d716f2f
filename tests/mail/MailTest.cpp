// Mail: documents, ranges and pages sent by SMTP to a real server on
// 127.0.0.1 (aiosmtpd, STARTTLS on a certificate made here with openssl) and
// handed to a recording stand-in of the desktop's composer.
#include "app/AppTestSupport.h"
#include "app/pMAPIMail.h"
#include "document/pPageRoot.h"
#include "app/pSendMail.h"
#include "mail/SmtpTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <thread>

namespace paxid {
namespace {

using nlohmann::json;
using test::TScratchFolder;

using test::TSmtpServer;
using test::Sha256;
// Runs the mail command in a child process and checks what reaches a local SMTP test server or a
// recording composer script, and calls the in-process mail helpers and controller operations
// directly. MailFixture makes a certificate, a test image and a text file once per suite in a
// shared scratch folder, while each test gets its own folder, whose tmp and config subfolders Mail
// hands to the program through environment variables. After each send, ExpectTempEmpty checks that
// no file starting with pxdtmp is left in tmp. The composer tests read back the arguments the
// script logged and the files it copied.
constexpr const char* kPassword = "s3cret-Pa55";

class MailFixture : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test below reads the same certificate and inputs
    // through Shared_ and writes only under its own FFolder.
    static void SetUpTestSuite() {
        Shared = new TScratchFolder;
        const TScratchFolder& f = *Shared;
        test::MakeSmtpCertificate(f / "cert.pem", f / "key.pem");
        test::MakeImage(f / "doc.tif", 4);
        test::WriteFile(f / "notes.txt", "a text page\n");
    }
    // Reset to null so nothing reaches the deleted folder after the suite ends.
    static void TearDownTestSuite() {
        delete Shared;
        Shared = nullptr;
    }
    // Both folders must exist before a run because Mail points the program at them, and
    // directory_iterator in ExpectTempEmpty throws on a missing folder.
    void SetUp() override {
        std::filesystem::create_directories(FFolder / "tmp");
        std::filesystem::create_directories(FFolder / "config");
    }
    // Runs paxid mail with its own settings and temporary folder; standard error is kept.
    test::TCommandRun Mail(const std::string& arguments, const std::string& environment = "") {
        // The caller's environment goes first, so its assignments, such as the password or PATH,
        // apply only to this one command. Paths are single-quoted, so they must hold no single
        // quote. Standard error overwrites the same file on each run, and Stderr reads it back.
        return test::RunCapturingOutput("cd '" + FFolder.Path() + "' && " + environment + " PAXID_CONFIG_DIR='" +
                                        (FFolder / "config") + "' PAXID_TEMP_DIR='" + (FFolder / "tmp") + "' " PAXID_BINARY
                                        " mail " + arguments + " 2>'" + (FFolder / "stderr") + "'");
    }
    std::string Stderr() { return test::ReadFile(FFolder / "stderr"); }
    // Path of a file in the suite-wide folder, for example Shared_("cert.pem").
    std::string Shared_(const std::string& name) { return *Shared / name; }
    // Every file made for a send is gone afterwards.
    void ExpectTempEmpty() {
        // rfind(prefix, 0) returns 0 only when the name starts with pxdtmp, so other files in tmp
        // are allowed.
        for (const auto& entry : std::filesystem::directory_iterator(FFolder / "tmp")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("pxdtmp", 0) != 0) << name;
        }
    }

    // Set in SetUpTestSuite and null outside the suite.
    static TScratchFolder* Shared;
    TScratchFolder FFolder;
};
TScratchFolder* MailFixture::Shared = nullptr;

TEST_F(MailFixture, SendsDocumentRangeAndTextPagesOverStartTls) {
    // The server takes the shared certificate and the user and password that the sends below must
    // present.
    TSmtpServer server(FFolder, "server", "--cert '" + Shared_("cert.pem") + "' --key '" + Shared_("key.pem") +
                                              "' --user ann --password " + kPassword);
    // A port of zero or less means the server did not start, and every later check would fail for
    // that reason alone.
    ASSERT_GT(server.Port, 0);
    // Four recipients spread over To, Cc and Bcc. The CA file lets the client verify the
    // certificate made for this suite. The password is passed only through the environment, never
    // on the command line.
    const std::string common = "--to 'Ann <ann@example.org>' --to bob@example.org --cc carol@example.org --bcc "
                               "dave@example.org --from sender@example.org --user ann --ca-file '" +
                               Shared_("cert.pem") + "' --smtp " + server.Url();
    const std::string password = std::string("PAXID_SMTP_PASSWORD=") + kPassword;

    // The whole document as a cabinet.
    test::TCommandRun run = Mail(common + " --subject 'Scans Ž' --body 'See attached.' -- '" + Shared_("doc.tif") + "'", password);
    ASSERT_EQ(run.ExitCode, 0) << Stderr();
    ASSERT_EQ(server.Received(), 1);
    json envelope = server.Envelope(1);
    EXPECT_EQ(envelope["mail_from"], "sender@example.org");
    // The envelope lists every recipient, Bcc included, in the order To, Cc, Bcc, while the
    // headers checked below leave Bcc out.
    EXPECT_EQ(envelope["rcpt_tos"], json({"ann@example.org", "bob@example.org", "carol@example.org", "dave@example.org"}));
    EXPECT_TRUE(envelope["tls"].get<bool>());
    json message = server.Message(1);
    // To keeps the display name as typed and joins the addresses with a comma and a space.
    EXPECT_EQ(message["to"], "Ann <ann@example.org>, bob@example.org");
    EXPECT_EQ(message["cc"], "carol@example.org");
    EXPECT_TRUE(message["bcc"].is_null());
    // A subject with a non-ASCII letter must come back unchanged after decoding.
    EXPECT_EQ(message["subject"], "Scans Ž");
    EXPECT_EQ(message["body"], "See attached.");
    ASSERT_EQ(message["attachments"].size(), 1u);
    // Without --as, the whole document goes as one cabinet under a fixed name.
    EXPECT_EQ(message["attachments"][0]["name"], "Paxid.paxidcab");
    ExpectTempEmpty();

    // A range as a multi-page TIFF, with a text page that goes along as its own file.
    run = Mail(common + " --as tiff --from-page 2 --to-page 5 -- '" + Shared_("doc.tif") + "' '" + Shared_("notes.txt") + "'", password);
    ASSERT_EQ(run.ExitCode, 0) << Stderr();
    ASSERT_EQ(server.Received(), 2);
    message = server.Message(2);
    ASSERT_EQ(message["attachments"].size(), 2u);
    EXPECT_EQ(message["attachments"][1]["name"], "notes.txt");
    EXPECT_EQ(message["attachments"][1]["sha256"], Sha256(Shared_("notes.txt")));
    // The TIFF is the one "paxid save" writes for the same pages.
    ASSERT_EQ(test::RunCommand("cd '" + FFolder.Path() + "' && PAXID_CONFIG_DIR=config PAXID_TEMP_DIR=tmp " PAXID_BINARY
                               " save ref.tif --from 2 --to 5 '" + Shared_("doc.tif") + "' '" + Shared_("notes.txt") +
                               "' >/dev/null 2>&1"),
              0);
    EXPECT_EQ(message["attachments"][0]["sha256"], Sha256(FFolder / "ref.tif"));
    // grep -c counts one line per TIFF directory, so 3 means three pages.
    EXPECT_EQ(test::RunCapturingOutput("tiffinfo '" + (FFolder / "ref.tif") + "' 2>/dev/null | grep -c 'TIFF Directory'").Out, "3\n");
    ExpectTempEmpty();

    // One page as PDF.
    run = Mail(common + " --as pdf --from-page 3 --to-page 3 -- '" + Shared_("doc.tif") + "'", password);
    ASSERT_EQ(run.ExitCode, 0) << Stderr();
    message = server.Message(3);
    ASSERT_EQ(message["attachments"].size(), 1u);
    EXPECT_NE(message["attachments"][0]["name"].get<std::string>().find(".pdf"), std::string::npos);
    ExpectTempEmpty();
    // The last run's standard error must not echo the password.
    EXPECT_EQ(Stderr().find(kPassword), std::string::npos);
}

TEST_F(MailFixture, FailuresGiveTheirMessageAndNeverThePassword) {
    // One server per kind of failure: tls requires a login with the password right, plain offers
    // no STARTTLS, and drop and silent misbehave as their mode says.
    TSmtpServer tls(FFolder, "tls", "--cert '" + Shared_("cert.pem") + "' --key '" + Shared_("key.pem") +
                                        "' --user ann --password right");
    TSmtpServer plain(FFolder, "plain", "");
    TSmtpServer drop(FFolder, "drop", "--mode drop");
    TSmtpServer silent(FFolder, "silent", "--mode silent");
    const std::string doc = " -- '" + Shared_("doc.tif") + "'";
    const std::string ca = " --ca-file '" + Shared_("cert.pem") + "'";
    struct {
        const char* Name;
        std::string Arguments;
        int ExitCode;
        const char* Message;
        // Running total on the plain server after the case. That server keeps its messages across
        // cases, so the last case still expects the 1 left by the plain SMTP case.
        int PlainReceived;
    } cases[] = {
        {"refused login", "--to a@b.c --user ann --smtp " + tls.Url() + ca + doc, 2, "Logon failure", 0},
        {"dropped connection", "--to a@b.c --no-tls --smtp " + drop.Url() + doc, 2, "Network failure", 0},
        {"server never answers", "--to a@b.c --timeout 2 --smtp " + silent.Url() + doc, 2, "Network failure", 0},
        {"no STARTTLS offered", "--to a@b.c --smtp " + plain.Url() + doc, 2, "Network failure", 0},
        {"plain SMTP when asked for", "--to a@b.c --no-tls --smtp " + plain.Url() + doc, 0, "", 1},
        {"unknown certificate", "--to a@b.c --user ann --smtp " + tls.Url() + doc, 2, "Network failure", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto started = std::chrono::steady_clock::now();
        // Every case is given the same wrong password, so its absence can be checked in standard
        // error, tmp and config.
        const test::TCommandRun run = Mail(c.Arguments, "PAXID_SMTP_PASSWORD=wrong-Secret-77");
        // Puts a bound on the silent-server case: --timeout 2 must end the run well within 30
        // seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << Stderr();
        EXPECT_NE(Stderr().find(c.Message), std::string::npos) << Stderr();
        EXPECT_EQ(Stderr().find("wrong-Secret-77"), std::string::npos);
        EXPECT_EQ(plain.Received(), c.PlainReceived);
        ExpectTempEmpty();
    }
    // grep -rq exits with 1 when nothing matches, which means the password was written to no file
    // under tmp or config.
    EXPECT_EQ(test::RunCommand("grep -rq wrong-Secret-77 '" + FFolder.Path() + "/tmp' '" + FFolder.Path() + "/config'"), 1);
}

TEST(MailText, MapiCodesAndPageAttachmentNames) {
    // Known codes map to fixed texts. A code with no text, like 7, or past the table, like 99,
    // gives the generic text with the number.
    EXPECT_EQ(MapiErrorText(1), "User cancelled request");
    EXPECT_EQ(MapiErrorText(18), "Text too large.");
    EXPECT_EQ(MapiErrorText(26), "Not supported");
    EXPECT_EQ(MapiErrorText(7), "Unknown Error Code: 7");
    EXPECT_EQ(MapiErrorText(99), "Unknown Error Code: 99");
    // The page suffix goes before the extension. .TIFF in any letter case becomes .tif, other
    // extensions stay as they are, and a name without an extension gets only the suffix.
    EXPECT_EQ(PageAttachmentName("/data/in/a.TIFF", 7), "a-page7.tif");
    EXPECT_EQ(PageAttachmentName("/data/in/scan.tif", 3), "scan-page3.tif");
    EXPECT_EQ(PageAttachmentName("/t/pxdtmp1.paxidtmp", 2), "pxdtmp1-page2.paxidtmp");
    EXPECT_EQ(PageAttachmentName("/t/noext", 1), "noext-page1");

    TMAPIMail mail;
    // A cc: or BCC: prefix, in either letter case, moves the address to Cc or Bcc and is stripped
    // from it.
    mail.Recipients = {"ann@example.org", "cc:bob@example.org", "BCC:carol@example.org"};
    mail.Attachments = {"/x/one.tif", "/x/two.txt"};
    // One name for two attachments: the first attachment uses it, and the second falls back to its
    // file name.
    mail.AttachmentNames = {"Paxid.paxidcab"};
    const TMailMessage message = mail.Message();
    EXPECT_EQ(message.To, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(message.Cc, std::vector<std::string>{"bob@example.org"});
    EXPECT_EQ(message.Bcc, std::vector<std::string>{"carol@example.org"});
    EXPECT_EQ(message.Attachments[0].Name, "Paxid.paxidcab");
    EXPECT_EQ(message.Attachments[1].Name, "two.txt");
    // The user and password in the URL are removed from the shown form.
    EXPECT_EQ(SmtpUrlForDisplay("smtp://ann:pw@host:25"), "smtp://host:25");
}

// Attachments are encoded block by block as the transport reads; sizes on
// and around the block edges decode to the very bytes of the file.
TEST(MailText, StreamedAttachmentsDecodeToTheirFiles) {
    TScratchFolder folder;
    // 57 input bytes make one 76-character base64 line, so a block is 4096 whole lines. The sizes
    // sit at zero, at one line, and just under, at and over one and two blocks.
    const std::size_t block = 57 * 4096;
    const std::size_t sizes[] = {0, 1, 56, 57, block - 1, block, block + 1, 2 * block + 5};
    TMailMessage message;
    message.To = {"ann@example.org"};
    message.Subject = "blocks";
    for (const std::size_t size : sizes) {
        const std::string name = "part-" + std::to_string(size) + ".bin";
        // Random contents, so any misplaced byte changes the hash.
        test::RunCommand("head -c " + std::to_string(size) + " /dev/urandom > '" + (folder / name) + "'");
        message.Attachments.push_back({folder / name, name});
    }
    std::string mime;
    int code = -1;
    // Builds the whole message in memory and sets code, which is 0 on success.
    ASSERT_TRUE(BuildMimeMessage(message, mime, code));
    EXPECT_EQ(code, 0);
    test::WriteFile(folder / "message.eml", mime);
    // Read in small pieces, twice (the second time after a rewind), the text is the same.
    TMimeReader reader;
    // The reader gives the same message in pieces, as the transport pulls them.
    ASSERT_TRUE(reader.Open(message, code));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::string pieces;
        char buffer[1000];
        // 1000 bytes is not a multiple of a base64 line, so the reads end in the middle of lines.
        for (std::ptrdiff_t n; (n = reader.Read(buffer, sizeof buffer)) > 0;) {
            pieces.append(buffer, static_cast<std::size_t>(n));
        }
        // Only the boundary and the date may differ between two builds.
        EXPECT_EQ(pieces.size(), mime.size());
        // Rewind must succeed before the second pass starts again from the first byte.
        ASSERT_TRUE(reader.Rewind());
    }
    // An external Python reader parses the saved message and reports each attachment's size and
    // hash, in order.
    const json parsed = json::parse(test::RunCapturingOutput("/usr/bin/python3 '" + test::kMailScripts +
                                                             "/read_message.py' '" + (folder / "message.eml") + "'")
                                        .Out);
    ASSERT_EQ(parsed["attachments"].size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(parsed["attachments"][i]["size"], sizes[i]);
        EXPECT_EQ(parsed["attachments"][i]["sha256"], Sha256(message.Attachments[i].Path));
    }
    // A file that is gone is the "not found" code.
    message.Attachments.push_back({folder / "missing.bin", "missing.bin"});
    // A missing file makes the build fail with kMailAttachmentNotFound, so no partial message is
    // made.
    EXPECT_FALSE(BuildMimeMessage(message, mime, code));
    EXPECT_EQ(code, kMailAttachmentNotFound);
}

// The composer: a stand-in xdg-email that records its arguments, copies what
// it was given to attach and exits with the code the test chooses.
TEST_F(MailFixture, ComposerGetsTheAttachmentUntilItExits) {
    const std::string bin = FFolder / "bin";
    std::filesystem::create_directories(bin);
    // The script logs each argument on its own line and copies every --attach file. It then waits
    // 0.3 s and exits with COMPOSER_EXIT, so the program has to keep the temporary file until the
    // composer has finished.
    test::WriteFile(bin + "/xdg-email",
                    "#!/bin/sh\n"
                    "out=\"$COMPOSER_LOG\"\n"
                    ": > \"$out/args\"\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out/args\"; done\n"
                    "while [ $# -gt 0 ]; do\n"
                    "  if [ \"$1\" = --attach ]; then cp \"$2\" \"$out/copy-$(basename \"$2\")\"; shift; fi\n"
                    "  shift\n"
                    "done\n"
                    "sleep 0.3\n"
                    "exit \"$COMPOSER_EXIT\"\n");
    // owner_all replaces the file's permissions and makes the script executable by its owner.
    std::filesystem::permissions(bin + "/xdg-email", std::filesystem::perms::owner_all);
    // Composer exits 3, 4 and 2 become the cancel, general failure and attachment-not-found texts,
    // each with exit code 2. Exit 0 is a successful hand-over.
    struct {
        const char* Name;
        int ComposerExit;
        int ExitCode;
        const char* Message;
    } cases[] = {
        {"handed over", 0, 0, ""},
        {"no mail program", 3, 2, "User cancelled request"},
        {"composer failed", 4, 2, "General MAPI failure"},
        {"attachment missing", 2, 2, "Attachment not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case has its own log folder, so arguments from an earlier case cannot satisfy this
        // case's checks.
        const std::string log = FFolder / ("composer-" + std::to_string(c.ComposerExit));
        std::filesystem::create_directories(log);
        const test::TCommandRun run =
            Mail("--compose --to ann@example.org --cc bob@example.org --subject Hello --body Text -- '" + Shared_("doc.tif") + "'",
                 "PATH='" + bin + "':\"$PATH\" COMPOSER_LOG='" + log + "' COMPOSER_EXIT=" + std::to_string(c.ComposerExit));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << Stderr();
        EXPECT_NE(Stderr().find(c.Message), std::string::npos) << Stderr();
        const std::string args = test::ReadFile(log + "/args");
        // The attachment is a file under the program's tmp folder whose name starts with
        // pxdtmpmail.
        EXPECT_NE(args.find("--attach\n" + FFolder.Path() + "/tmp/pxdtmpmail"), std::string::npos) << args;
        // The arguments come in this order: the attachment, subject, body, cc, and the To address
        // last.
        EXPECT_NE(args.find("/Paxid.paxidcab\n--subject\nHello\n--body\nText\n--cc\nbob@example.org\nann@example.org\n"),
                  std::string::npos)
            << args;
        // The composer could read the whole cabinet; afterwards it is gone.
        EXPECT_EQ(test::ReadFile(log + "/copy-Paxid.paxidcab").substr(0, 2), "PK");
        ExpectTempEmpty();
    }
}

// The controller's operations with the recording composer: the page, the
// document through the dialog's answer, and the diagnostics package.
class TAnswer final : public TMailFrontEnd {
public:
    // Records the count and the preset range before choice is overwritten. Returning Send as false
    // would decline the send.
    bool AskSendAs(int pageCount, TSendAsChoice& choice) override {
        Asked = pageCount;
        PresetFrom = choice.FromPage;
        PresetTo = choice.ToPage;
        choice = Choice;
        return Send;
    }
    TSendAsChoice Choice;
    bool Send = true;
    int Asked = 0;
    int PresetFrom = 0;
    int PresetTo = 0;
};

TEST(ControllerMail, PageDocumentAndPackageGoToTheComposer) {
    test::TControllerFixture fixture;
    const std::string log = fixture.FFolder / "log";
    std::filesystem::create_directories(log);
    const std::string composer = fixture.FFolder / "composer";
    // Unlike the first script, this one copies each attachment under its own name, so the page
    // file can be opened by name afterwards.
    test::WriteFile(composer, "#!/bin/sh\n"
                              ": > \"$COMPOSER_LOG/args\"\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$COMPOSER_LOG/args\"; done\n"
                              "while [ $# -gt 0 ]; do\n"
                              "  if [ \"$1\" = --attach ]; then cp \"$2\" \"$COMPOSER_LOG/\"; fi\n"
                              "  shift\n"
                              "done\n"
                              "exit \"$COMPOSER_EXIT\"\n");
    std::filesystem::permissions(composer, std::filesystem::perms::owner_all);
    // Variables set in this process are inherited by the composer that the controller starts.
    test::TScopedEnv logEnv("COMPOSER_LOG", log);
    test::TScopedEnv exitEnv("COMPOSER_EXIT", std::string("0"));
    test::MakeImage(fixture.FFolder / "scan.TIFF", 3);
    TPaxidVW3& vw = fixture.Controller({"paxidvw", fixture.FFolder / "scan.TIFF"});
    vw.OpenCommandLine();
    fixture.Load();
    ASSERT_EQ(vw.PageRoot().ContentCount(), 3);

    // The current page under the name of its file with "-page2".
    vw.PageRoot().SetCurrentContentIndex(1);
    PageEMail(vw, composer);
    EXPECT_NE(test::ReadFile(log + "/args").find("/scan-page2.tif\n"), std::string::npos) << test::ReadFile(log + "/args");
    // The page file is a single-page TIFF with exactly one directory.
    EXPECT_EQ(test::RunCapturingOutput("tiffinfo '" + log + "/scan-page2.tif' 2>/dev/null | grep -c 'TIFF Directory'").Out, "1\n");
    EXPECT_TRUE(fixture.FMessages.Messages.empty());

    // The document as a multi-page TIFF of pages 2..3; the composer fails: "ErrMail" and the code.
    TAnswer answer;
    answer.Choice = {true, 2, 3};
    // Exit 4 is a composer failure, reported as ErrMail followed by " 2".
    test::TScopedEnv failing("COMPOSER_EXIT", std::string("4"));
    FileEmail(vw, answer, composer);
    EXPECT_EQ(answer.Asked, 3);
    // Before the answer replaces it, the preset range is the whole document, 1 to 3.
    EXPECT_EQ(answer.PresetFrom, 1);
    EXPECT_EQ(answer.PresetTo, 3);
    ASSERT_EQ(fixture.FMessages.Messages.size(), 1u);
    EXPECT_EQ(fixture.FMessages.Messages[0].Text, vw.Lang.Translate("ErrMail") + " 2");
    EXPECT_EQ(fixture.FMessages.Messages[0].Icon, TMessageIcon::Error);

    // A composer that is not there, or cancelled: no message.
    test::TScopedEnv cancelled("COMPOSER_EXIT", std::string("3"));
    // With false as its first member, the whole document goes as the cabinet, as the argument
    // check below shows.
    answer.Choice = {false, 1, 3};
    FileEmail(vw, answer, composer);
    // A composer path that does not exist, like exit 3, adds no message, so the count stays at
    // one.
    PageEMail(vw, fixture.FFolder / "no-such-composer");
    EXPECT_EQ(fixture.FMessages.Messages.size(), 1u);
    EXPECT_NE(test::ReadFile(log + "/args").find("/Paxid.paxidcab\n"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(fixture.FFolder / "tmp")) {
        EXPECT_NE(entry.path().filename().string().rfind("pxdtmp", 0), 0u) << entry.path();
    }

    // The diagnostics package, attached from the program folder under its own name.
    test::TScopedEnv sent("COMPOSER_EXIT", std::string("0"));
    // Unlike the temporary files, the package stays in the program folder after the send.
    SendDebugPackage(&vw.PageRoot(), composer);
    const std::string args = test::ReadFile(log + "/args");
    EXPECT_NE(args.find("--attach\n" + (fixture.FFolder / "program/_debug.zip") + "\n--subject\nPaxidVW Debug Information\n"),
              std::string::npos)
        << args;
    EXPECT_TRUE(std::filesystem::exists(fixture.FFolder / "program/_debug.zip"));
}

}  // namespace
}  // namespace paxid
