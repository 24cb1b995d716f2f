#include "views/pWebView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>

namespace paxid {

TWebView::TWebView(QWidget* parent) : QWidget(parent) {
    setObjectName("WebView");
    auto* layout = new QVBoxLayout(this);
    FLabel = new QLabel(this);
    FLabel->setObjectName("lblDocument");
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    FLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(FLabel);
}

bool TWebView::Navigate(const std::string& location) {
    FLocation = location;
    const std::string name = std::filesystem::path(location).filename().string();
    FLabel->setText(location.empty() ? QString() : QString::fromStdString(name.empty() ? location : name));
    FLabel->setToolTip(QString::fromStdString(location));
    return true;
}

}  // namespace paxid
