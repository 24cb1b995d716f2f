// The automation service on a private session bus: members called by real
// D-Bus clients (this process's own client connection, gdbus and Python),
// errors as replies, callbacks and the signal, and the life of a process
// started for automation.
#include "automation/pAutomation.h"
#include "automation/pRegPatch.h"

#include "foundation/pFileUtils.h"
#include "gui/GuiTestSupport.h"
#include "scan/SaneTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace paxid {
namespace {

using test::ReadFile;
using test::TScratchFolder;
using test::WriteFile;

// A dbus-daemon of its own for this test binary, with a service folder in
// which the registration writes the service file that starts the viewer.
class TPrivateBus {
public:
    // Builds the private bus in four steps: the registration files go into a scratch data folder,
    // a bus config is written whose service folder is that data folder's dbus-1/services,
    // dbus-daemon is started with that config, and its printed address and pid are parsed. Any
    // failure leaves Address empty, which each fixture's SetUp asserts against.
    TPrivateBus() {
        std::filesystem::create_directories(FFolder / "data");
        // SetDataDir points the registration at the scratch folder, so WriteFiles puts the service
        // file where this daemon looks for services rather than in the user's own data folder.
        TRegPatch patch(PAXID_VIEWER_PROGRAM);
        patch.SetDataDir(FFolder / "data/");
        patch.WriteFiles();
        // The scratch folder's operator/ yields a string here, so the config path can be joined
        // into the shell command below.
        const std::string config = FFolder / "bus.conf";
        // The config makes a session-type bus on a unix socket inside the scratch folder. Its
        // default policy lets any connection own any name and send to any destination, which the
        // viewer needs for its service name and the Python clients need for names such as
        // org.example.Stalled.
        WriteFile(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n  <type>session</type>\n"
                  "  <listen>unix:path=" + (FFolder / "bus") + "</listen>\n"
                  "  <servicedir>" + (FFolder / "data/dbus-1/services") + "</servicedir>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                  "</busconfig>\n");
        // The activated viewer inherits the daemon's environment: folders of its own.
        const test::TCommandRun run = test::RunCapturingOutput(
            "PAXID_TEMP_DIR='" + (FFolder / "tmp") + "' PAXID_CONFIG_DIR='" + (FFolder / "config") +
            "' XDG_DATA_HOME='" + (FFolder / "userdata") + "' PAXID_SYSTEM_DATA_DIR='" + (FFolder / "nosystem") +
            "' dbus-daemon --config-file='" + config + "' --fork --print-address=1 --print-pid=1");
        // Both --print-address=1 and --print-pid=1 write to stdout, address first, each on its own
        // line. The address is everything before the first newline, and atoi reads the pid from
        // the line after it. A failed run, or output with no newline, leaves Address empty and
        // FPid at 0.
        const std::size_t newline = run.Out.find('\n');
        if (run.ExitCode == 0 && newline != std::string::npos) {
            Address = run.Out.substr(0, newline);
            FPid = std::atoi(run.Out.c_str() + newline + 1);
        }
    }
    // Signals only a parsed pid: kill with 0 would signal this whole process group, the test
    // binary included.
    ~TPrivateBus() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
        }
        // A viewer the bus started may still be writing its settings after
        // it has left the bus: retry until the folder is gone.
        for (int attempt = 0; attempt < 50 && std::filesystem::exists(FFolder.Path()); ++attempt) {
            // The error_code overload keeps remove_all from throwing out of a destructor while an
            // exiting viewer still writes files. At 50 attempts with 100 ms pauses the loop gives
            // up after about five seconds and leaves the folder behind.
            std::error_code ignored;
            std::filesystem::remove_all(FFolder.Path(), ignored);
            if (std::filesystem::exists(FFolder.Path())) {
                ::usleep(100000);
            }
        }
    }
    // A copy would hold the same pid and folder, and both destructors would kill the daemon and
    // remove the folder.
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    // Environment prefix for shell commands that talk to this bus.
    std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS='" + Address + "' "; }

    // The bus address exactly as dbus-daemon printed it; empty when the daemon did not start.
    std::string Address;

private:
    // Holds the socket, config, registration data and the folders the activated viewer inherits;
    // removed in the destructor.
    TScratchFolder FFolder;
    int FPid = 0;
};

// The function-local static gives one daemon per test binary. It is created on the first SetUp
// that calls Bus() and torn down at program exit. Both fixtures share it, so a name left owned by
// one test is seen by the next.
TPrivateBus& Bus() {
    static TPrivateBus bus;
    return bus;
}

// A callback object of a client: remembers what the viewer sent.
class TCallbackObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.verdanta.PaxidViewerCB")

public:
    // Pairs of code and text in order of arrival, compared whole against the expected list.
    QList<QPair<int, QString>> Received;

public slots:
    // Exported through ExportAllSlots under the interface named in Q_CLASSINFO. The slot's name
    // and its (int, string) arguments are what the viewer's callback call must match for delivery.
    void OnUICommand(int code, const QString& text) { Received.append({code, text}); }
};

// Receives the viewer's OnUICommand signal through QDBusConnection::connect. Unlike the callback
// object it is never exported on the bus.
class TSignalListener final : public QObject {
    Q_OBJECT

public:
    QList<QPair<int, QString>> Received;

public slots:
    // The signature must match SLOT(Heard(int, QString)) at the connect, or Qt refuses the
    // connection.
    void Heard(int code, const QString& text) { Received.append({code, text}); }
};

// The server runs in this process, on its own connection to the same bus. A blocking call would
// stop this thread's event loop, which the server needs to receive and answer. So the call is sent
// asynchronously and qWaitFor spins the loop. The 20 s call timeout fires before the 25 s wait
// ends, so a hung call still returns an error reply rather than an empty one.
QDBusMessage CallOn(QDBusConnection& connection, const char* interface, const char* member,
                    const QList<QVariant>& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kAutomationService, kAutomationPath, interface, member);
    message.setArguments(arguments);
    QDBusPendingCall pending = connection.asyncCall(message, 20000);
    static_cast<void>(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 25000));
    return pending.reply();
}

// A viewer with its automation service on the private bus, and a client
// connection of its own.
class AutomationTest : public ::testing::Test {
protected:
    // Two named connections keep server and client apart, so every call crosses the real bus with
    // a real sender. The server gets the "server" connection, and false is the same third argument
    // the host passes when the viewer is not embedded. An ASSERT failing here aborts the test
    // before its body runs.
    void SetUp() override {
        ASSERT_FALSE(Bus().Address.empty()) << "dbus-daemon did not start";
        FServerBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(Bus().Address), "server"));
        FClientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(Bus().Address), "client"));
        ASSERT_TRUE(FServerBus->isConnected());
        ASSERT_TRUE(FClientBus->isConnected());
        ASSERT_TRUE(FServer.Start(*FViewer.Controller, FViewer.Window.get(), false, *FServerBus));
        ASSERT_TRUE(FServer.OwnsServiceName());
    }
    // The server is stopped first, so it gives up its name while its connection still exists. The
    // connection objects are released before disconnectFromBus closes the named connections.
    // Otherwise the next test's connectToBus with the same name would get the old connection back.
    void TearDown() override {
        FServer.Stop();
        FClientBus.reset();
        FServerBus.reset();
        QDBusConnection::disconnectFromBus("client");
        QDBusConnection::disconnectFromBus("server");
    }

    // Call and Call2 differ only in the interface the member is looked up on.
    QDBusMessage Call(const char* member, const QList<QVariant>& arguments = {}) {
        return CallOn(*FClientBus, kAutomationInterface, member, arguments);
    }
    QDBusMessage Call2(const char* member, const QList<QVariant>& arguments = {}) {
        return CallOn(*FClientBus, kAutomationInterface2, member, arguments);
    }
    // Properties.Get answers with a variant wrapped in QDBusVariant, which must be unwrapped to
    // compare with plain values. An error reply gives an invalid QVariant, so comparisons with
    // QVariant(true) or QVariant(0) fail instead of crashing.
    QVariant Property(const char* interface, const char* name) {
        QDBusMessage message = QDBusMessage::createMethodCall(kAutomationService, kAutomationPath,
                                                              "org.freedesktop.DBus.Properties", "Get");
        message << QString(interface) << QString(name);
        QDBusPendingCall pending = FClientBus->asyncCall(message, 20000);
        static_cast<void>(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 25000));
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return {};
        }
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // Wrapping the value in QDBusVariant sends it as the variant argument that Properties.Set
    // takes. The reply is not checked; the tests check the controller's fields instead.
    void SetProperty(const char* interface, const char* name, const QVariant& value) {
        QDBusMessage message = QDBusMessage::createMethodCall(kAutomationService, kAutomationPath,
                                                              "org.freedesktop.DBus.Properties", "Set");
        message << QString(interface) << QString(name) << QVariant::fromValue(QDBusVariant(value));
        QDBusPendingCall pending = FClientBus->asyncCall(message, 20000);
        static_cast<void>(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 25000));
    }
    // Polls Status until it reads 0, each poll being a full bus round trip, for up to 60 s.
    // Returns false on timeout, and callers ASSERT on it.
    bool WaitIdle() {
        return QTest::qWaitFor([this] { return Property(kAutomationInterface, "Status").toInt() == 0; }, 60000);
    }
    // Missing reply arguments read as an empty string and 0, the same as the reply for no current
    // page.
    std::pair<QString, int> CurrentPage() {
        const QDBusMessage reply = Call("GetCurrentPageInfo");
        return {reply.arguments().value(0).toString(), reply.arguments().value(1).toInt()};
    }

    // Members are destroyed in reverse order: the server, then both connections, and the viewer
    // fixture last. The server never outlives the controller and window it was started with.
    test::TViewerFixture FViewer;
    std::unique_ptr<QDBusConnection> FServerBus;
    std::unique_ptr<QDBusConnection> FClientBus;
    TAutomationServer FServer;
};

// Loads a three-page TIFF, steps through it by every navigation member, then reads the version and
// clears the document.
TEST_F(AutomationTest, LoadsAndPagesThroughTheDocument) {
    const std::string tiff = FViewer.Folder / "three.tif";
    test::MakeImage(tiff, 3);
    EXPECT_EQ(Call("LoadFromFile", {QString::fromStdString(tiff)}).type(), QDBusMessage::ReplyMessage);
    // Status is read at once after the load call. If it is already 0, all three pages must be
    // present: a 0 is never reported while loading.
    if (Property(kAutomationInterface, "Status").toInt() == 0) {
        EXPECT_EQ(FViewer.Root().ContentCount(), 3) << "Status is 0 only once the document has loaded";
    }
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(FViewer.Root().ContentCount(), 3);
    // The only client is this test's client connection, counted by its having called.
    EXPECT_EQ(FServer.ClientCount(), 1) << "the caller is a client";

    // The rows run in order, each starting from the page the one before left current. GoToPage
    // takes a zero-based index: index 0 gives page 1 and index 2 gives page 3. Index 3, equal to
    // the page count, is ignored, so page 1 stays current. So is -7. Only -1 leaves nothing
    // current, and then the file name is empty too.
    const struct {
        const char* Name;
        const char* Member;
        QList<QVariant> Arguments;
        int PageNo;  // the current page's number in its file afterwards; 0 = none current
    } steps[] = {
        {"first", "GoToFirstPage", {}, 1},
        {"next", "GoToNextPage", {}, 2},
        {"last", "GoToLastPage", {}, 3},
        {"next past the end changes nothing", "GoToNextPage", {}, 3},
        {"previous", "GoToPrevPage", {}, 2},
        {"page index 0", "GoToPage", {0}, 1},
        {"page count is past the end", "GoToPage", {3}, 1},
        {"below -1 changes nothing", "GoToPage", {-7}, 1},
        {"page index 2", "GoToPage", {2}, 3},
        {"-1 leaves no page current", "GoToPage", {-1}, 0},
    };
    // SCOPED_TRACE tags any failure inside the loop with the row's name.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        const QDBusMessage reply = Call(step.Member, step.Arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        const auto [fileName, pageNo] = CurrentPage();
        EXPECT_EQ(pageNo, step.PageNo);
        EXPECT_EQ(fileName.toStdString(), step.PageNo == 0 ? std::string() : tiff);
    }

    // Four reply arguments are expected: a fixed program name first and a non-empty second one.
    // The other two are not checked.
    const QDBusMessage version = Call("GetVersionInfo");
    ASSERT_EQ(version.arguments().size(), 4);
    EXPECT_EQ(version.arguments()[0].toString(), "PaxidVW");
    EXPECT_FALSE(version.arguments()[1].toString().isEmpty());

    // The count is checked right after the reply, so Clear must empty the document before it
    // answers.
    EXPECT_EQ(Call("Clear").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(FViewer.Root().ContentCount(), 0);
}

// Every bad call is answered with a named error and leaves the loaded two-page document alone.
TEST_F(AutomationTest, BadArgumentsGetErrorRepliesAndLeaveTheDocument) {
    const std::string tiff = FViewer.Folder / "two.tif";
    test::MakeImage(tiff, 2);
    Call("LoadFromFile", {QString::fromStdString(tiff)});
    ASSERT_TRUE(WaitIdle());
    // Each Error is a suffix joined to kErrorPrefix to form the full D-Bus error name.
    const struct {
        const char* Name;
        const char* Interface;
        const char* Member;
        QList<QVariant> Arguments;
        const char* Error;
    } cases[] = {
        {"empty file name", kAutomationInterface, "LoadFromFile", {QString("")}, "E_INVALIDARG"},
        {"blank file name", kAutomationInterface, "LoadFromFile", {QString("   ")}, "E_INVALIDARG"},
        {"missing folder", kAutomationInterface, "LoadFromDir", {QString::fromStdString(FViewer.Folder / "none")},
         "E_INVALIDARG"},
        {"tiff name without its extension", kAutomationInterface, "SaveFileTiff",
         {QString::fromStdString(FViewer.Folder / "out.pdf")}, "E_INVALIDARG"},
        {"tiff into a missing folder", kAutomationInterface, "SaveFileTiff",
         {QString::fromStdString(FViewer.Folder / "no/such/out.tif")}, "E_FAIL"},
        {"cabinet into a missing folder", kAutomationInterface, "SaveFilePaxidCAB",
         {QString::fromStdString(FViewer.Folder / "no/such/out.paxidcab")}, "E_FAIL"},
    };
    // Rejected names, folders and extensions give E_INVALIDARG. A well-formed target the write
    // then cannot create gives E_FAIL. In both cases the error message must be non-empty and the
    // document must still have two pages.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const QDBusMessage reply = CallOn(*FClientBus, row.Interface, row.Member, row.Arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName().toStdString(), std::string(kErrorPrefix) + row.Error);
        EXPECT_FALSE(reply.errorMessage().isEmpty());
        EXPECT_EQ(FViewer.Root().ContentCount(), 2);
    }
    // Wrong argument types are refused by the bus layer, never reach a member.
    const QDBusMessage wrongType = Call("GoToPage", {QString("two")});
    // The wrong-type call is followed by a good one to show the service still works afterwards.
    EXPECT_EQ(wrongType.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(Call("GoToPage", {1}).type(), QDBusMessage::ReplyMessage) << "the service still answers";
}

// setenv overwrites any inherited value and lasts for the rest of this process. It must come
// before the scan so the scanner library reads the test configuration.
TEST_F(AutomationTest, LoadFromScannerReplacesTheDocumentWithTheScannedPages) {
    ::setenv("SANE_CONFIG_DIR", test::MakeSaneConfig(FViewer.Folder / "sane").c_str(), 1);
    const std::string tiff = FViewer.Folder / "two.tif";
    test::MakeImage(tiff, 2);
    Call("LoadFromFile", {QString::fromStdString(tiff)});
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(FViewer.Root().ContentCount(), 2);

    // An empty argument list: the member takes no arguments.
    const QDBusMessage reply = Call("LoadFromScanner", {});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(WaitIdle());
    // The scan replaces the two loaded pages; it does not append to them.
    ASSERT_EQ(FViewer.Root().ContentCount(), 1) << "the test scanner's flatbed gives one sheet";
    const std::string scanned = FViewer.Root().ContentItem(0)->FileName;
    EXPECT_EQ(test::SummarizeTiff(scanned).Pages, 1) << scanned;
    // rfind(prefix, 0) == 0 is a starts-with test: the scanned file must lie inside the temporary
    // folder.
    EXPECT_EQ(scanned.rfind(GetTempDir(), 0), 0u) << "the scan is the document's own temporary file";
}

// Saves a three-page document as a TIFF and as a cabinet, then shows that an empty document cannot
// be saved.
TEST_F(AutomationTest, SavesTiffAndCabinetThroughTheDocument) {
    const std::string tiff = FViewer.Folder / "three.tif";
    test::MakeImage(tiff, 3);
    Call("LoadFromFile", {QString::fromStdString(tiff)});
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(FViewer.Root().ContentCount(), 3);

    const std::string savedTiff = FViewer.Folder / "saved.tif";
    const QDBusMessage tiffReply = Call("SaveFileTiff", {QString::fromStdString(savedTiff)});
    ASSERT_EQ(tiffReply.type(), QDBusMessage::ReplyMessage) << tiffReply.errorMessage().toStdString();
    TImageFileInfo info;
    // FileInfo reads the saved file's header into info, here for page index 0, and reports success
    // with kImagingSuccess.
    ASSERT_EQ(FileInfo(savedTiff, 0, info), kImagingSuccess);
    EXPECT_EQ(info.TotalPages, 3);

    const std::string cabinet = FViewer.Folder / "saved.paxidcab";
    const QDBusMessage cabinetReply = Call("SaveFilePaxidCAB", {QString::fromStdString(cabinet)});
    ASSERT_EQ(cabinetReply.type(), QDBusMessage::ReplyMessage) << cabinetReply.errorMessage().toStdString();
    // "PK" is the signature a zip archive starts with.
    EXPECT_EQ(ReadFile(cabinet).substr(0, 2), "PK");

    Call("Clear");
    const QDBusMessage empty = Call("SaveFileTiff", {QString::fromStdString(FViewer.Folder / "empty.tif")});
    EXPECT_EQ(empty.errorName().toStdString(), std::string(kErrorPrefix) + "E_FAIL") << "nothing to save is a failure";
    // The failed save must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(FViewer.Folder / "empty.tif"));
}

// The names and fields arrays are paired by index, so both must keep the same order. Each flag
// starts true, is set false and read back, then set true again, so the fixture is left as found.
TEST_F(AutomationTest, PropertiesReadAndWriteTheControllerFlags) {
    const char* const permissions[] = {"UIOpenEnabled",      "UISaveEnabled",       "UIPrintEnabled",
                                       "UIEMailEnabled",     "UIClipboardEnabled",  "UINavigationEnabled",
                                       "UIViewEnabled",      "UIImgProcEnabled",    "UIOCREnabled"};
    TUIFlags& flags = FViewer.Controller->Flags;
    bool* const fields[] = {&flags.FUIOpenEnabled,      &flags.FUISaveEnabled,       &flags.FUIPrintEnabled,
                            &flags.FUIEMailEnabled,     &flags.FUIClipboardEnabled,  &flags.FUINavigationEnabled,
                            &flags.FUIViewEnabled,      &flags.FUIImgProcEnabled,    &flags.FUIOCREnabled};
    for (std::size_t index = 0; index < std::size(permissions); ++index) {
        SCOPED_TRACE(permissions[index]);
        EXPECT_EQ(Property(kAutomationInterface2, permissions[index]), QVariant(true));
        SetProperty(kAutomationInterface2, permissions[index], false);
        EXPECT_FALSE(*fields[index]);
        EXPECT_EQ(Property(kAutomationInterface2, permissions[index]), QVariant(false));
        SetProperty(kAutomationInterface2, permissions[index], true);
        EXPECT_TRUE(*fields[index]);
    }
    // ReadOnly lives on the first interface and DisableClear on the second, so each is read
    // through its own interface.
    EXPECT_EQ(Property(kAutomationInterface, "ReadOnly"), QVariant(false));
    SetProperty(kAutomationInterface, "ReadOnly", true);
    EXPECT_TRUE(flags.FReadOnly);
    EXPECT_EQ(Property(kAutomationInterface2, "DisableClear"), QVariant(false));
    // DisableClearOnce is a method, but its effect is seen through the DisableClear property.
    Call2("DisableClearOnce");
    EXPECT_EQ(Property(kAutomationInterface2, "DisableClear"), QVariant(true));
    EXPECT_EQ(Property(kAutomationInterface, "Status"), QVariant(0));

    // Zones and OCR answer as without an image page.
    EXPECT_EQ(Call2("ZoneCount").arguments().value(0).toInt(), 0);
    // 0u makes the QVariant hold an unsigned int, so it is sent as a D-Bus uint32 rather than an
    // int32. With no image page, ZoneCreate answers 0.
    EXPECT_EQ(Call2("ZoneCreate", {10, 10, 50, 50, 0u}).arguments().value(0).toUInt(), 0u);
    // Zone index 0 does not exist here, yet the reply still has four values, all zero.
    const QDBusMessage rect = Call2("ZoneRect", {0});
    ASSERT_EQ(rect.arguments().size(), 4);
    for (const QVariant& value : rect.arguments()) {
        EXPECT_EQ(value.toInt(), 0);
    }
    // With no image page, OCR of any rectangle returns an empty string.
    EXPECT_EQ(Call2("OCR", {0, 0, 10, 10, true}).arguments().value(0).toString(), QString());
    EXPECT_EQ(Call("GetImageRegion").arguments().size(), 4);
}

// Each add returns the list's length after it: 1, 2 and 3. The same address is kept three times,
// with no dropping of duplicates.
TEST_F(AutomationTest, AddsAddressesToTheCollectedList) {
    for (int expected = 1; expected <= 3; ++expected) {
        const QDBusMessage reply = Call("IEAddToPaxid", {QString("https://example.org/a.tif")});
        EXPECT_EQ(reply.arguments().value(0).toInt(), expected);
    }
    // A failed copy keeps the collected list.
    FServer.Document()->ChooseIESaveName = [this] { return FViewer.Folder / "no/such/list"; };
    EXPECT_EQ(Call("IESavePaxid").type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(std::filesystem::exists(TOLEDoc::IEListFileName()));
    // The saved copy gets ".paxid" appended to the chosen name and holds one CRLF-terminated line
    // per add. After a successful save the collected list file is removed.
    FServer.Document()->ChooseIESaveName = [this] { return FViewer.Folder / "list.txt"; };
    EXPECT_EQ(Call("IESavePaxid").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(ReadFile(FViewer.Folder / "list.txt.paxid"),
              "https://example.org/a.tif\r\nhttps://example.org/a.tif\r\nhttps://example.org/a.tif\r\n");
    EXPECT_FALSE(std::filesystem::exists(TOLEDoc::IEListFileName()));
}

// Checks that one UI command reaches both a registered callback and the signal, and that an empty
// name drops only the callback.
TEST_F(AutomationTest, CallbacksAndTheSignalCarryUICommands) {
    TCallbackObject callback;
    // Exported on the client connection, so the viewer can reach it by that connection's unique
    // name and the path /cb.
    ASSERT_TRUE(FClientBus->registerObject("/cb", &callback, QDBusConnection::ExportAllSlots));
    TSignalListener listener;
    // Subscribes to the signal from the service's own path and second interface.
    ASSERT_TRUE(FClientBus->connect(kAutomationService, kAutomationPath, kAutomationInterface2, "OnUICommand",
                                    &listener, SLOT(Heard(int, QString))));

    // Names a bus name nobody owns. The call itself is a normal reply; the failure is carried in
    // its integer result.
    const QDBusMessage missing = Call2("RegisterCallback", {QString("org.example.Nobody"),
                                                            QVariant::fromValue(QDBusObjectPath("/cb"))});
    EXPECT_EQ(missing.arguments().value(0).toInt(), static_cast<int>(0x80004002u)) << "E_NOINTERFACE as the result";

    // baseService is the client connection's unique name, and 0 is success.
    const QDBusMessage registered =
        Call2("RegisterCallback", {FClientBus->baseService(), QVariant::fromValue(QDBusObjectPath("/cb"))});
    ASSERT_EQ(registered.type(), QDBusMessage::ReplyMessage) << registered.errorMessage().toStdString();
    EXPECT_EQ(registered.arguments().value(0).toInt(), 0);

    // Of the three commands, only the first and third appear in the expected list. The middle pair
    // must reach neither the callback nor the signal.
    FServer.UICommand(16842759, "cbImageViewZoomIn");
    FServer.UICommand(12345678, "not a command");
    FServer.UICommand(196610, "cbMainPageNext");
    // After both reach two entries, the extra 100 ms lets any wrongly delivered middle command
    // arrive before the exact comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return callback.Received.size() >= 2 && listener.Received.size() >= 2; }, 10000));
    QTest::qWait(100);
    const QList<QPair<int, QString>> expected{{16842759, "cbImageViewZoomIn"}, {196610, "cbMainPageNext"}};
    EXPECT_EQ(callback.Received, expected);
    EXPECT_EQ(listener.Received, expected);

    // An empty name drops the callback; the signal still goes out.
    Call2("RegisterCallback", {QString(), QVariant::fromValue(QDBusObjectPath("/"))});
    // With the callback dropped, this command should reach only the listener.
    FServer.UICommand(16842760, "cbImageViewZoomOut");
    // The pause after the listener gets its third entry gives a stray callback time to show up
    // before the count of two is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.Received.size() == 3; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(callback.Received.size(), 2);
    // Removes the export before the stack-local callback object goes out of scope.
    FClientBus->unregisterObject("/cb");
}

// Uses the document interface: loading from text, saving it back, reloading, verbs that show and
// hide the window, and resizing.
TEST_F(AutomationTest, DocumentInterfaceKeepsEachSourceOnceAndMovesTheWindow) {
    const std::string three = FViewer.Folder / "three.tif";
    const std::string two = FViewer.Folder / "two.tif";
    test::MakeImage(three, 3);
    test::MakeImage(two, 2);
    // The text holds the three-page file, a blank line, the two-page file with spaces on both
    // sides, and CRLF separators. Blank lines are skipped and names trimmed, giving 3 + 2 = 5
    // pages.
    const QString text = QString::fromStdString(three + "\r\n\r\n   " + two + "  \r\n");
    ASSERT_EQ(CallOn(*FClientBus, kDocumentInterface, "Load", {text}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(FViewer.Root().ContentCount(), 5);

    // Save returns each source once, CRLF-terminated. Loading that text again must give the same
    // five pages.
    const QDBusMessage saved = CallOn(*FClientBus, kDocumentInterface, "Save");
    const QString persistent = saved.arguments().value(0).toString();
    EXPECT_EQ(persistent.toStdString(), three + "\r\n" + two + "\r\n") << "each source once, no blank sources";
    CallOn(*FClientBus, kDocumentInterface, "Load", {persistent});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FViewer.Root().ContentCount(), 5) << "saved and reloaded, the document keeps its pages";

    // LoadFile replaces the document with the single two-page file.
    CallOn(*FClientBus, kDocumentInterface, "LoadFile", {QString::fromStdString(two)});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FViewer.Root().ContentCount(), 2);

    // Each row gives a verb, its expected result, and whether the window is visible afterwards.
    // The window is hidden before the rows run, and each row starts from the visibility the row
    // before left. Verbs 1 and -6 return the same non-zero result and leave it hidden. Verb 0
    // shows it, -3 hides it and -1 shows it again.
    const struct {
        int Verb;
        int Result;
        bool Visible;
    } verbs[] = {{1, 0x00040180, false}, {-6, 0x00040180, false}, {0, 0, true}, {-3, 0, false}, {-1, 0, true}};
    FViewer.Window->hide();
    for (const auto& row : verbs) {
        SCOPED_TRACE(row.Verb);
        const QDBusMessage reply = CallOn(*FClientBus, kDocumentInterface, "DoVerb", {row.Verb});
        EXPECT_EQ(reply.arguments().value(0).toInt(), row.Result);
        EXPECT_EQ(FViewer.Window->isVisible(), row.Visible);
    }

    // The rectangle is left, top, right, bottom: 610 - 10 gives a width of 600, and 470 - 20 a
    // height of 450. The resize is applied asynchronously, hence the wait on the width.
    ASSERT_EQ(CallOn(*FClientBus, kDocumentInterface, "SetObjectRects", {10, 20, 610, 470}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QTest::qWaitFor([this] { return FViewer.Window->width() == 600; }, 5000));
    EXPECT_EQ(FViewer.Window->height(), 450);
    const QDBusMessage extent = CallOn(*FClientBus, kDocumentInterface, "GetExtent");
    ASSERT_EQ(extent.arguments().size(), 2);
    // 2540 per inch is hundredths of a millimetre. At 96 dpi, 600 px is 6.25 in, or 15875, and 450
    // px is 11906.25. The tolerance of 1 covers rounding to an integer.
    EXPECT_NEAR(extent.arguments()[0].toInt(), 600 * 2540.0 / FViewer.Window->logicalDpiX(), 1.0);
    EXPECT_NEAR(extent.arguments()[1].toInt(), 450 * 2540.0 / FViewer.Window->logicalDpiY(), 1.0);
    // Right equal to left makes the rectangle zero wide, and that is refused.
    const QDBusMessage empty = CallOn(*FClientBus, kDocumentInterface, "SetObjectRects", {10, 20, 10, 400});
    EXPECT_EQ(empty.errorName().toStdString(), std::string(kErrorPrefix) + "E_INVALIDARG");
    // 0u sends Close's argument as a uint32.
    EXPECT_EQ(CallOn(*FClientBus, kDocumentInterface, "Close", {0u}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(FViewer.Root().ContentCount(), 2) << "closing neither saves nor clears";
}

// A callback client that never answers: the viewer neither waits for it nor
// stops serving others.
TEST_F(AutomationTest, StalledCallbackDoesNotStallTheViewer) {
    // The script owns a name but never exports /cb. It sleeps without dispatching messages, so any
    // call sent to it stays unanswered.
    QProcess stalled;
    stalled.setProgram("/usr/bin/python3");
    stalled.setArguments({"-c",
                          "import dbus,sys,time\n"
                          "bus=dbus.bus.BusConnection(sys.argv[1])\n"
                          "bus.request_name('org.example.Stalled')\n"
                          "print('ready',flush=True)\n"
                          "time.sleep(60)\n",
                          QString::fromStdString(Bus().Address)});
    stalled.start();
    // Waits for the "ready" line, or for the script to exit early, for example when the dbus
    // module cannot be imported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.canReadLine() || stalled.state() == QProcess::NotRunning; },
                                20000));
    ASSERT_EQ(stalled.readLine().trimmed(), "ready") << "python3-dbus missing?";
    // With a 60 s callback timeout, twenty awaited callbacks would take far longer than the
    // two-second limit below.
    FServer.CallbackTimeout = 60000;
    const QDBusMessage registered =
        Call2("RegisterCallback", {QString("org.example.Stalled"), QVariant::fromValue(QDBusObjectPath("/cb"))});
    EXPECT_EQ(registered.arguments().value(0).toInt(), 0);

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i) {
        FServer.UICommand(16842759, "cbImageViewZoomIn");
    }
    EXPECT_LT(clock.elapsed(), 2000) << "callbacks are sent without waiting";
    clock.restart();
    // A call from another client must still be answered within five seconds while the callbacks
    // are unanswered.
    EXPECT_EQ(Call("GoToFirstPage").type(), QDBusMessage::ReplyMessage);
    EXPECT_LT(clock.elapsed(), 5000) << "other clients are served meanwhile";

    // Killing the script removes its name from the bus. The test's own client connection is then
    // the one client left.
    stalled.kill();
    stalled.waitForFinished(5000);
    // The callback's owner left the bus: the callback is forgotten.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FServer.ClientCount() == 1; }, 10000));
}

// Asks the bus driver whether any connection owns the service name. An error or timed-out reply
// has no first argument, which reads as false.
bool NameOwned(QDBusConnection& connection) {
    QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "NameHasOwner");
    message << QString(kAutomationService);
    QDBusPendingCall pending = connection.asyncCall(message, 5000);
    static_cast<void>(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 6000));
    return pending.reply().arguments().value(0).toBool();
}

// A process started for automation: the bus starts it through the service
// file on the first call and it ends once every client has gone.
class AutomationProcessTest : public ::testing::Test {
protected:
    // A separate "watch" connection observes the name without calling the viewer, so it is not
    // counted as a client. The assertion catches a viewer left on the shared bus by an earlier
    // test.
    void SetUp() override {
        ASSERT_FALSE(Bus().Address.empty());
        FWatch = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(Bus().Address), "watch"));
        ASSERT_TRUE(FWatch->isConnected());
        ASSERT_FALSE(NameOwned(*FWatch)) << "no viewer is running at the start";
    }
    // Closes the named connection, so a later connectToBus with the same name opens a fresh one.
    void TearDown() override {
        FWatch.reset();
        QDBusConnection::disconnectFromBus("watch");
    }
    // The Env prefix points gdbus at the private bus. stderr is merged into the captured output,
    // so a failed call's message shows up in the test's failure text. The member must be given as
    // interface.member.
    std::string Gdbus(const std::string& member, const std::string& arguments = "") {
        return test::RunCapturingOutput(Bus().Env() + "gdbus call --session --dest " + kAutomationService +
                                        " --object-path " + kAutomationPath + " --method " + member + " " +
                                        arguments + " 2>&1")
            .Out;
    }
    std::unique_ptr<QDBusConnection> FWatch;
};

// Shows that one call activates the viewer, that it exits when its only client leaves, and that it
// stays while a second client remains.
TEST_F(AutomationProcessTest, FirstCallStartsTheViewerAndItEndsWithItsLastClient) {
    // No viewer owns the name yet, so this call makes the bus start one from the service file.
    const std::string version = Gdbus("org.verdanta.PaxidViewer.GetVersionInfo");
    EXPECT_NE(version.find("'PaxidVW'"), std::string::npos) << version;
    // gdbus has left the bus: the viewer follows.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !NameOwned(*FWatch); }, 20000)) << "the viewer did not end";

    // Two clients: the viewer stays while one of them is still there.
    QProcess client;
    // The script calls a member, registers itself as a callback, prints "called", then blocks on
    // stdin. It stays on the bus until its stdin is closed.
    client.setProgram("/usr/bin/python3");
    client.setArguments({"-c",
                         "import dbus,sys\n"
                         "bus=dbus.bus.BusConnection(sys.argv[1])\n"
                         "viewer=bus.get_object('org.verdanta.PaxidViewer','/PaxidViewer')\n"
                         "print(viewer.GoToFirstPage(dbus_interface='org.verdanta.PaxidViewer'),flush=True)\n"
                         "print('callback',viewer.RegisterCallback(bus.get_unique_name(),'/cb',"
                         "dbus_interface='org.verdanta.PaxidViewer2'),flush=True)\n"
                         "print('called',flush=True)\n"
                         "sys.stdin.readline()\n",
                         QString::fromStdString(Bus().Address)});
    client.start();
    QByteArray printed;
    // readAllStandardOutput returns only bytes not read before, so the output is gathered across
    // polls.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        printed += client.readAllStandardOutput();
        return printed.contains("called") || client.state() == QProcess::NotRunning;
    }, 30000));
    // A script that has exited here failed somewhere, and its printed output shows where.
    ASSERT_EQ(client.state(), QProcess::Running) << printed.toStdString();
    // The member whose arguments carry an object path is there in the program too.
    EXPECT_TRUE(printed.contains("callback 0")) << printed.toStdString();
    // gdbus prints an empty tuple for a member with no return values.
    EXPECT_NE(Gdbus("org.verdanta.PaxidViewer.GoToNextPage").find("()"), std::string::npos);
    // After this gdbus client has left, the viewer must keep its name while the Python client is
    // still connected.
    QTest::qWait(1000);
    EXPECT_TRUE(NameOwned(*FWatch)) << "one client is still there";
    // Closing stdin ends the script's readline, so it exits and leaves the bus. The viewer then
    // has no client.
    client.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !NameOwned(*FWatch); }, 20000)) << "the viewer did not end";
}

// Starts the viewer directly rather than by activation, with the private bus and the same kind of
// scratch folders the daemon passes on. The test expects it to take its name and then, with no
// call ever made, exit with code 0 within 30 s.
TEST_F(AutomationProcessTest, ViewerStartedByHandEndsWhenNoClientComes) {
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(Bus().Address));
    // Gives this viewer its own temporary, settings and data folders, removed when the test ends.
    TScratchFolder folder;
    environment.insert("PAXID_TEMP_DIR", QString::fromStdString(folder / "tmp"));
    environment.insert("PAXID_CONFIG_DIR", QString::fromStdString(folder / "config"));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(folder / "data"));
    environment.insert("PAXID_SYSTEM_DATA_DIR", QString::fromStdString(folder / "nosystem"));
    host.setProcessEnvironment(environment);
    host.start(PAXID_VIEWER_PROGRAM, {"/AUTOMATION", "--first-client-ms=3000"});
    ASSERT_TRUE(host.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return NameOwned(*FWatch); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(host.exitCode(), 0);
}

}  // namespace
}  // namespace paxid

#include "AutomationTest.moc"
