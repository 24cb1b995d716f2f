/*
 * Sends the document, a page or a debug package by mail. Each send fills a TMAPIMail. Either the
 * mail goes to a composer with its own edit dialog, or it goes straight to the SMTP server when
 * the settings say SendsDirectly. A TTemporaryFiles scoped to the send deletes every file and
 * folder made for it once the function returns. WindowSmtpSettings links the front end's login
 * prompt into the SMTP settings, and keeps a login the server took when the user asked for that.
 * The functions return mail codes, and ShowMailError shows codes above 1.
 */
#include "app/pSendMail.h"

#include "app/pDiagnostics.h"
#include "app/pPaxidVW3.h"
#include "document/pCabinet.h"
#include "document/pPageConvert.h"
#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/settings/SettingsStore.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <strings.h>
#include <unistd.h>

namespace paxid {

namespace {

void Log(const std::string& text) { WriteLog("TPaxidVW3", text); }

// Removes the files made for one send when the send is over, whatever happened.
class TTemporaryFiles {
public:
    // Files are unlinked before their folders, because rmdir removes only empty folders. Failures
    // are ignored.
    ~TTemporaryFiles() {
        for (const std::string& name : FNames) {
            ::unlink(name.c_str());
        }
        for (const std::string& folder : FFolders) {
            ::rmdir(folder.c_str());
        }
    }
    void Add(const std::string& name) { FNames.push_back(name); }
    void AddFolder(const std::string& folder) { FFolders.push_back(folder); }

private:
    std::vector<std::string> FNames;
    std::vector<std::string> FFolders;
};

void ShowMailError(TPaxidVW3& vw, int code) {
    // Codes 0 and 1 show nothing. Code 2 shows the translated "ErrMail" text followed by " 2".
    if (code > 1) {
        vw.Messages().ShowMessage("Paxid Viewer", vw.Lang.Translate("ErrMail") + " " + std::to_string(code),
                                  TMessageIcon::Error);
    }
}

// The composer shows an attachment under its file name: one whose name
// differs is linked under that name into a folder of its own first.
std::string NamedCopy(const std::string& path, const std::string& name, TTemporaryFiles& files) {
    // A file that already has the wanted name is used as it is, with no copy.
    if (ExtractFileName(path) == name) {
        return path;
    }
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then names the new folder. If it
    // fails, the attachment goes under its own name.
    std::string pattern = GetTempDir() + "pxdtmpmailXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return path;
    }
    // The folder is registered before the link, so it is removed even when both link and copy
    // fail.
    files.AddFolder(pattern);
    const std::string target = pattern + "/" + ExtractFileName(name);
    // A hard link costs no copy. When it fails, for example across file systems, a real copy is
    // made. Only a target that was actually written is registered and returned.
    if (::link(path.c_str(), target.c_str()) != 0) {
        std::error_code error;
        std::filesystem::copy_file(path, target, error);
        if (error) {
            return path;
        }
    }
    files.Add(target);
    return target;
}

// One file in a message of its own: through the composer, or straight to
// the server when the settings say so. The Simple MAPI code.
int SendOneFile(TPaxidVW3& vw, TMailFrontEnd* frontEnd, const std::string& path, const std::string& name,
                const std::string& subject, const std::string& composer, TTemporaryFiles& files) {
    // Settings are read on each send. Through a composer the file must carry the shown name, so
    // NamedCopy is used. Direct sending passes the name in AttachmentNames.
    const TMailSettings settings = ReadMailSettings(vw.SettingsStore());
    if (!settings.SendsDirectly()) {
        return SendSingleFile(NamedCopy(path, name, files), name, subject, "", composer);
    }
    TMAPIMail mail;
    mail.EditDialog = false;
    mail.Recipients = settings.Recipients;
    mail.SenderAddress = settings.Sender;
    mail.Subject = subject;
    mail.Attachments = {path};
    mail.AttachmentNames = {name};
    mail.Smtp = WindowSmtpSettings(settings, vw.SettingsStore(), frontEnd);
    mail.Send();
    return mail.LastError;
}

}  // namespace

// Without a front end the SMTP settings come back unchanged, with no prompt and no storing of a
// login.
TSmtpSettings WindowSmtpSettings(const TMailSettings& mail, TSettingsStore& store, TMailFrontEnd* frontEnd) {
    TSmtpSettings smtp = mail.Smtp;
    if (frontEnd == nullptr) {
        return smtp;
    }
    const std::string server = SmtpUrlForDisplay(smtp.Url);
    const bool offerRemember = mail.SavePassword;
    // Whether the user asked to keep the login; set by the prompt, read once the server took it.
    auto remember = std::make_shared<bool>(false);
    smtp.PromptCredentials = [frontEnd, server, offerRemember,
                              remember]() -> std::optional<std::pair<std::string, std::string>> {
        const std::optional<TMailLogin> login = frontEnd->AskSmtpLogin(server, offerRemember);
        if (!login) {
            return std::nullopt;
        }
        *remember = offerRemember && login->Remember;
        return std::make_pair(login->User, login->Password);
    };
    TSettingsStore* settings = &store;
    // Holds a pointer to store, so the settings store must outlive every send that uses these
    // settings.
    smtp.OnPromptedLoginAccepted = [settings, remember](const std::string& user, const std::string& password) {
        if (*remember) {
            Log(StoreMailLogin(*settings, user, password) ? "SMTP login kept in the settings"
                                                          : "SMTP login could not be kept in the settings");
        }
    };
    return smtp;
}

// Turns ".tiff" of any case into ".tif", then puts "-pageN" before the last extension. "scan.TIFF"
// with page 3 gives "scan-page3.tif", and "notes" with page 2 gives "notes-page2".
std::string PageAttachmentName(const std::string& localFileName, int pageNo) {
    std::string name = ExtractFileName(localFileName);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && ::strcasecmp(name.c_str() + dot, ".tiff") == 0) {
        name = name.substr(0, dot) + ".tif";
    }
    dot = name.rfind('.');
    const std::string insert = "-page" + std::to_string(pageNo);
    return dot == std::string::npos ? name + insert : name.substr(0, dot) + insert + name.substr(dot);
}

int MailDocument(TPaxidVW3& vw, const TMailRequest& request, std::string* errorText) {
    TPageRoot& root = vw.PageRoot();
    const int count = root.ContentCount();
    // The range is clamped to the document: with 5 pages, FromPage 0 and ToPage 9 become 1..5, and
    // a negative ToPage means the last page.
    const int from = std::max(request.FromPage, 1);
    const int to = request.ToPage < 0 ? count : std::min(request.ToPage, count);
    TTemporaryFiles files;
    TMAPIMail mail;
    mail.EditDialog = request.EditDialog;
    mail.Recipients = request.Recipients;
    mail.Subject = request.Subject;
    mail.Body = request.Body;
    mail.SenderAddress = request.SenderAddress;
    mail.Composer = request.Composer;
    mail.Smtp = request.Smtp;
    // Stays kMailFailure whenever an exception ends the try block, including an empty or inverted
    // range.
    int code = kMailFailure;
    try {
        if (count == 0 || from > to) {
            mail.LastErrorText = "No pages to send";
            throw std::runtime_error(mail.LastErrorText);
        }
        if (request.Form == TMailAttachmentForm::Cabinet) {
            // The temporary file has no extension; the recipient sees it as "Paxid.paxidcab".
            const std::string cabinet = MakeTempFileName("");
            files.Add(cabinet);
            ZipList(cabinet, CabinetPagesOf(root), from, to, &ExtractImagePage);
            mail.Attachments = {cabinet};
            mail.AttachmentNames = {"Paxid.paxidcab"};
        } else {
            const bool pdf = request.Form == TMailAttachmentForm::Pdf;
            const std::string document = MakeTempFileName(pdf ? ".pdf" : ".tif");
            files.Add(document);
            vw.SaveFileEx(document, from, to);
            // The file's existence is the only sign here that SaveFileEx wrote the attachment.
            if (!FileExists(document)) {
                throw std::runtime_error("the attachment could not be written");
            }
            mail.Attachments = {document};
            mail.AttachmentNames = {ExtractFileName(document)};
            // Pages the image file cannot hold go along as their own files.
            for (int index = from - 1; index < std::min(to, count); ++index) {
                const TPageListObj* page = root.ContentItem(index);
                if (page == nullptr) {
                    continue;
                }
                switch (page->DLType) {
                case dltFileOther: case dltFileOLE: case dltFileText: case dltFileWeb: case dltFileXml: case dltIndexDat: {
                    const std::string local = page->LocalFileName();
                    if (FileExists(local)) {
                        mail.Attachments.push_back(local);
                        mail.AttachmentNames.push_back(ExtractFileName(local));
                    }
                    break;
                }
                default:
                    break;
                }
            }
        }
        // Only the composer shows file names, so only there is each attachment given its display
        // name as a file name.
        if (mail.EditDialog) {
            for (std::size_t i = 0; i < mail.Attachments.size(); ++i) {
                mail.Attachments[i] = NamedCopy(mail.Attachments[i], mail.AttachmentNames[i], files);
            }
        }
        mail.Send();
        code = mail.LastError;
        Log("FileEmail SendMail res = " + std::to_string(code));
    } catch (const std::exception& error) {
        Log(std::string("Exception : ") + error.what());
        if (mail.LastErrorText.empty()) {
            mail.LastErrorText = error.what();
        }
    }
    // Copied on success as well, where it may be empty.
    if (errorText != nullptr) {
        *errorText = mail.LastErrorText;
    }
    return code;
}

void FileEmail(TPaxidVW3& vw, TMailFrontEnd& frontEnd, const std::string& composer) {
    Log("FileEmail START ");
    if (!vw.HasPageRoot()) {
        return;
    }
    Log("FileEmail DIALOG START ");
    TSendAsChoice choice;
    const int count = vw.PageRoot().ContentCount();
    choice.FromPage = 1;
    // A preset only; the Qt dialog's Prepare sets its own range from count.
    choice.ToPage = count;
    const bool send = frontEnd.AskSendAs(count, choice);
    Log(std::string("FileEmail DIALOG END (bSend = ") + (send ? "-1" : "0") + ")");
    if (send) {
        TBusyCursor busy(vw.MainWindow());
        TMailRequest request;
        request.Form = choice.MultiPageTif ? TMailAttachmentForm::MultiPageTiff : TMailAttachmentForm::Cabinet;
        request.FromPage = choice.FromPage;
        request.ToPage = choice.ToPage;
        request.Composer = composer;
        const TMailSettings settings = ReadMailSettings(vw.SettingsStore());
        // When the settings send directly, the composer's edit dialog is skipped and the
        // recipients, sender and SMTP login come from the settings.
        if (settings.SendsDirectly()) {
            request.EditDialog = false;
            request.Recipients = settings.Recipients;
            request.SenderAddress = settings.Sender;
            request.Smtp = WindowSmtpSettings(settings, vw.SettingsStore(), &frontEnd);
        }
        // Only the code is shown; the error text is not requested.
        ShowMailError(vw, MailDocument(vw, request));
    }
    Log("FileEmail END ");
}

void PageEMail(TPaxidVW3& vw, TMailFrontEnd* frontEnd, const std::string& composer) {
    Log("PageEMail START");
    if (!vw.HasPageRoot()) {
        return;
    }
    TPageListObj* page = vw.PageRoot().CurrentContent();
    if (page == nullptr) {
        return;
    }
    TBusyCursor busy(vw.MainWindow());
    TTemporaryFiles files;
    try {
        const std::string local = page->LocalFileName();
        // The temporary file keeps the page file's extension, if it has one.
        const std::size_t dot = ExtractFileName(local).rfind('.');
        const std::string ext = dot == std::string::npos ? "" : ExtractFileName(local).substr(dot);
        const std::string temporary = MakeTempFileName(ext);
        files.Add(temporary);
        Log("PageEMail ==> SavePage BEFORE");
        // Without the image view in front, a page of a multi-page image file
        // is written as a file of that page alone rather than the whole file.
        const bool imageViewShown = vw.MainWindow() != nullptr && vw.MainWindow()->ViewState().ImageViewCurrent;
        // The single page is extracted only for an image page while the image view is not current,
        // using a page number of at least 1. In every other case, or when extraction fails,
        // SavePage writes the file.
        if (imageViewShown || page->DLType != dltImage || !ExtractImagePage(local, std::max(page->PageNo, 1), temporary)) {
            vw.SavePage(temporary);
        }
        Log("PageEMail ==> SavePage AFTER");
        // Nothing is sent unless both the page's own file and the written temporary exist.
        if (FileExists(local) && FileExists(temporary)) {
            const std::string name = PageAttachmentName(local, page->PageNo);
            const int code = SendOneFile(vw, frontEnd, temporary, name, "", composer, files);
            Log("PageEMail ==> SendMail res = " + std::to_string(code));
            ShowMailError(vw, code);
        }
    } catch (const std::exception& error) {
        Log(std::string("PageEMail Exception = ") + error.what());
    }
}

// Always goes through the composer, and the send result is dropped.
void SendDebugPackage(TPageRoot* root, const std::string& composer) {
    const std::string package = CreateDebugPackage(root);
    if (!package.empty()) {
        SendSingleFile(package, "_debug.zip", "PaxidVW Debug Information", "", composer);
    }
}

int SendDebugPackage(TPaxidVW3& vw, TMailFrontEnd* frontEnd, const std::string& composer) {
    const std::string package = CreateDebugPackage(vw.HasPageRoot() ? &vw.PageRoot() : nullptr);
    if (package.empty()) {
        // An empty package name means no package was made, so no mail is tried.
        return kMailAttachmentNotFound;
    }
    const TMailSettings settings = ReadMailSettings(vw.SettingsStore());
    // Falls back to the composer when mail is not sent directly or no debug recipients are set.
    if (!settings.SendsDirectly() || settings.DebugRecipients.empty()) {
        return SendSingleFile(package, "_debug.zip", "PaxidVW Debug Information", "", composer);
    }
    TMAPIMail mail;
    mail.EditDialog = false;
    mail.Recipients = settings.DebugRecipients;
    mail.SenderAddress = settings.Sender;
    mail.Subject = "PaxidVW Debug Information";
    mail.Attachments = {package};
    mail.AttachmentNames = {"_debug.zip"};
    mail.Smtp = WindowSmtpSettings(settings, vw.SettingsStore(), frontEnd);
    mail.Send();
    Log("SendDebugPackage SendMail res = " + std::to_string(mail.LastError));
    return mail.LastError;
}

}  // namespace paxid
