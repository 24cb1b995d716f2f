/*
 * Builds the program's small Qt dialogs and the logo the about box shows. Each dialog builds its
 * whole widget tree in its constructor. Button and menu presses go to std::function fields that
 * the owner fills in; an empty field makes the press do nothing. VersionRows parses the
 * semicolon-separated text from BuildFileVersionList into the rows that TfVerInfo lists.
 */
#include "app/pDialogs.h"

#include "app/pDiagnostics.h"
#include "foundation/pLog.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sstream>

namespace paxid {

QPixmap LogoPicture() {
    // The pixmap is 220 by 120 and transparent, so only what is painted shows.
    QPixmap logo(220, 120);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    // Three pages fanned out, the front one with a few lines of text.
    const QColor frame(40, 70, 120);
    // Sheets are painted from the back (page 2 at 48,22) to the front (page 0 at 20,10), so the
    // white front sheet covers the tinted ones.
    for (int page = 2; page >= 0; --page) {
        const QRect sheet(20 + page * 14, 10 + page * 6, 56, 76);
        painter.setPen(QPen(frame, 2));
        painter.setBrush(page == 0 ? QColor(255, 255, 255) : QColor(225, 232, 245));
        painter.drawRect(sheet);
    }
    painter.setPen(QPen(frame, 2));
    for (int line = 0; line < 5; ++line) {
        // Five lines at y 24, 35, 46, 57 and 68, from x 28 to 66, all inside the front sheet,
        // which spans 20..76 by 10..86.
        painter.drawLine(28, 24 + line * 11, 66, 24 + line * 11);
    }
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    // The name goes in the band below the sheets, from y 92 to 120.
    painter.drawText(QRect(0, 92, 220, 28), Qt::AlignCenter, "Paxid Viewer");
    return logo;
}

// ---- about ----------------------------------------------------------------------

TfAbout::TfAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("fAbout");
    setWindowTitle(" About");
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setPixmap(LogoPicture());
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    auto* vendor = new QLabel("Verdanta Paxid Viewer\nA viewer for documents of many pages from many sources.", this);
    vendor->setObjectName("Label2");
    vendor->setAlignment(Qt::AlignCenter);
    layout->addWidget(vendor);
    FInstance = new QLabel(this);
    FInstance->setObjectName("lInst");
    FInstance->setAlignment(Qt::AlignCenter);
    // The instance number is read once, when the dialog is built.
    FInstance->setText("Instance: " + QString::number(InstanceNumber()));
    layout->addWidget(FInstance);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("bOK");
    ok->setDefault(true);
    auto* files = new QPushButton("Datoteke", this);
    files->setObjectName("bFiles");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(files);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // OnFiles is checked at click time, so the owner may set it after construction.
    connect(files, &QPushButton::clicked, this, [this] {
        if (OnFiles) {
            OnFiles();
        }
    });
}

// ---- version information -------------------------------------------------------------

std::vector<TVersionRow> VersionRows() {
    std::vector<TVersionRow> rows;
    std::istringstream lines(BuildFileVersionList());
    std::string line;
    while (std::getline(lines, line)) {
        // Drops a trailing carriage return so that CRLF text does not leave '\r' in the last
        // field.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ';')) {
            fields.push_back(field);
        }
        // Lines with fewer than three fields are skipped, and fields past the third are ignored.
        // For example, "a.dll;1.2;C:/x/a.dll" gives one row, while "a.dll;1.2" gives none.
        if (fields.size() >= 3) {
            rows.push_back({fields[0], fields[1], fields[2]});
        }
    }
    return rows;
}

TfVerInfo::TfVerInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("fVerInfo");
    setWindowTitle("Version Information");
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    resize(460, 300);
    auto* layout = new QVBoxLayout(this);
    FList = new QTreeWidget(this);
    FList->setObjectName("lv");
    FList->setRootIsDecorated(false);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setHeaderLabels({"Filename", "Version", "Full Filename"});
    // Column widths are 100, 80 and 210 pixels, in the order of the header labels.
    FList->header()->resizeSection(0, 100);
    FList->header()->resizeSection(1, 80);
    FList->header()->resizeSection(2, 210);
    for (const TVersionRow& row : VersionRows()) {
        // An item built with the list as its parent is appended to the list, which then owns it.
        new QTreeWidgetItem(FList, {QString::fromStdString(row.FileName), QString::fromStdString(row.Version),
                                    QString::fromStdString(row.FullPath)});
    }
    layout->addWidget(FList);
    auto* popup = new QMenu(this);
    popup->setObjectName("popVerInfo");
    QAction* save = popup->addAction("Save");
    save->setObjectName("miSave");
    QAction* mail = popup->addAction("EMail");
    mail->setObjectName("miEMail");
    connect(save, &QAction::triggered, this, [this] {
        if (OnSave) {
            OnSave();
        }
    });
    connect(mail, &QAction::triggered, this, [this] {
        if (OnEMail) {
            OnEMail();
        }
    });
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area, the requested position is in viewport coordinates, so it is mapped from
    // the viewport to global coordinates for the popup.
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(FList->viewport()->mapToGlobal(at)); });
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("bOK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

// ---- open server -------------------------------------------------------------------

TfOpenServerDlg::TfOpenServerDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("fOpenServerDlg");
    setWindowTitle("Open");
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* row = new QHBoxLayout(panel);
    auto* label = new QLabel("URL", panel);
    label->setObjectName("Label1");
    FURL = new QLineEdit("http://", panel);
    FURL->setObjectName("eURL");
    FURL->setMinimumWidth(409);
    row->addWidget(label);
    row->addWidget(FURL);
    layout->addWidget(panel);
    auto* buttons = new QHBoxLayout;
    auto* open = new QPushButton("Open", this);
    open->setObjectName("bOpen");
    open->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("bCancel");
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Open only accepts the dialog; the caller reads the address through URLEdit.
    connect(open, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace paxid
