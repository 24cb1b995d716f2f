#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace paxid {

class TLang;

// The about box: logo, the vendor's text, the process's instance number, and
// a button that opens the version information.
class TfAbout final : public QDialog {
    Q_OBJECT

public:
    explicit TfAbout(QWidget* parent = nullptr);
    QLabel* InstanceLabel() const { return FInstance; }
    // Opens the version information; the window sets it (tests replace it).
    std::function<void()> OnFiles;

private:
    QLabel* FInstance = nullptr;
};

// One row of the version information: file name, its version, its full path.
struct TVersionRow {
    std::string FileName;
    std::string Version;
    std::string FullPath;
};

// The rows from the version list of the diagnostics package (the program,
// then the libraries beside it, then the imaging libraries in use).
std::vector<TVersionRow> VersionRows();

// The version information: one row per file of the program.
class TfVerInfo final : public QDialog {
    Q_OBJECT

public:
    explicit TfVerInfo(QWidget* parent = nullptr);
    QTreeWidget* List() const { return FList; }

    // The popup's "Save" and "EMail": the diagnostics package.
    std::function<void()> OnSave;
    std::function<void()> OnEMail;

private:
    QTreeWidget* FList = nullptr;
};

// The address dialog of "Open server".
class TfOpenServerDlg final : public QDialog {
    Q_OBJECT

public:
    explicit TfOpenServerDlg(QWidget* parent = nullptr);
    QLineEdit* URLEdit() const { return FURL; }

private:
    QLineEdit* FURL = nullptr;
};

// The logo of the program sheet and the about box.
QPixmap LogoPicture();

}  // namespace paxid
