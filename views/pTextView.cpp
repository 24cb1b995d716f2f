// Placeholder until the full text view lands.
#include "views/pTextView.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace paxid {

struct TTextView::TPrivate {
    const TLang& Lang;
    QPlainTextEdit* Edit = nullptr;
};

TTextView::TTextView(const TLang& lang, QWidget* parent) : QWidget(parent), d(new TPrivate{lang, nullptr}) {
    setObjectName("TextView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->Edit = new QPlainTextEdit(this);
    d->Edit->setObjectName("RichEdit");
    d->Edit->setReadOnly(true);
    layout->addWidget(d->Edit);
}

TTextView::~TTextView() = default;

bool TTextView::LoadFile(const std::string& fileName) {
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        d->Edit->clear();
        return false;
    }
    d->Edit->setPlainText(QString::fromUtf8(file.readAll()));
    return true;
}

void TTextView::Clear() { d->Edit->clear(); }
bool TTextView::HasSelection() const { return d->Edit->textCursor().hasSelection(); }
void TTextView::CopyToClipboard() { d->Edit->copy(); }
int TTextView::FontSize() const { return 8; }
void TTextView::ZoomIn() {}
void TTextView::ZoomOut() {}
void TTextView::StartSearch() {}
bool TTextView::FindNext(const std::string&, bool, bool) { return false; }
bool TTextView::FindFromSelection(const std::string&, bool, bool) { return false; }
QPlainTextEdit* TTextView::Editor() const { return d->Edit; }

}  // namespace paxid
